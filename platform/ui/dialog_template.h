#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/constants.h"
#include "platform/ui/types.h"

namespace platform::ui {

enum class ControlKind { Static, Button, ProgressBar };

// One control of a dialog template; position and size in dialog units.
struct DialogItem {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;  // style::Child and style::Visible are added unless the item sets hidden
  uint32_t exStyle = 0;
  std::string text;
  // A static bitmap's bitmap resource id.
  int imageId = 0;
  bool hidden = false;
};

// A dialog window described in dialog units: the window, its font and its controls.
struct DialogTemplate {
  int x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::string title;
  std::string fontFace = "MS Shell Dlg";
  int fontPoints = 8;
  std::vector<DialogItem> items;

  // Appends a control and returns it for any further settings.
  DialogItem& Add(ControlKind kind, int id, int x, int y, int cx, int cy, uint32_t itemStyle,
                  uint32_t itemExStyle = 0, std::string text = {}, int imageId = 0) {
    items.push_back({kind, id, x, y, cx, cy, itemStyle, itemExStyle, std::move(text), imageId, false});
    return items.back();
  }
};

// Fixed base units: dialog units convert to pixels as with a 6 x 13 pixel dialog font.
inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

// Dialog units to pixels, horizontally and vertically.
constexpr int DialogUnitsToPixelsX(int du) { return MulDiv(du, kBaseUnitX, 4); }
constexpr int DialogUnitsToPixelsY(int du) { return MulDiv(du, kBaseUnitY, 8); }
// A rectangle in dialog units (x, y, cx, cy) as pixels.
constexpr Rect DialogUnitsToPixels(int x, int y, int cx, int cy) {
  return Rect::FromSize(DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(cx),
                        DialogUnitsToPixelsY(cy));
}

}  // namespace platform::ui
