#pragma once

#include <memory>
#include <optional>

#include "platform/ui/button.h"

namespace platform::ui {

// An owner-drawn button showing one bitmap per state: normal, pressed, focused and disabled
// (focused and disabled fall back to normal).
class BitmapButton : public Button {
 public:
  // Loads the images from bitmap resources (0 for none); false when the normal image is missing.
  bool LoadBitmaps(int normalId, int pressedId = 0, int focusId = 0, int disabledId = 0);
  // Sets the images directly.
  void SetBitmaps(std::optional<Bitmap> normal, std::optional<Bitmap> pressed = {}, std::optional<Bitmap> focus = {},
                  std::optional<Bitmap> disabled = {});
  // Resizes the button to the normal image.
  void SizeToContent();

  void DrawItem(const DrawItemInfo& info) override;

 private:
  std::optional<Bitmap> normal_;
  std::optional<Bitmap> pressed_;
  std::optional<Bitmap> focus_;
  std::optional<Bitmap> disabled_;
};

}  // namespace platform::ui
