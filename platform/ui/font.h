#pragma once

#include <memory>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

namespace platform::ui {

// A font description in the original platform's terms.
struct FontAttributes {
  std::string face;
  // Pixels. Negative: the character (em) height; positive: the cell height (ascent plus descent);
  // 0: the default height of 13 pixels.
  int height = 0;
  // Average character width in pixels; 0 keeps the face's natural width.
  int width = 0;
  // 100 to 900; 400 regular, 700 bold; 0 counts as 400.
  int weight = 0;
  bool italic = false;
  bool underline = false;
  // Accepted and ignored: every face here covers the program's texts.
  int charset = 0;
};

// An immutable font made from a FontAttributes. Missing faces are replaced as the original platform's font
// mapper does: by the metric-compatible family when one is installed, else by the default sans-serif.
class Font {
 public:
  // Makes a font; nullptr only when no font at all is available.
  static std::shared_ptr<const Font> Create(const FontAttributes& attributes);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The description it was made from.
  const FontAttributes& Attributes() const { return attributes_; }
  // The family that actually draws the text.
  const std::string& Family() const { return family_; }
  // The em size in pixels after converting the attributes's height.
  double PixelSize() const { return pixelSize_; }
  // Horizontal scale that gives the requested average width (1 without one).
  double XScale() const { return xScale_; }
  // Ascent plus descent in pixels, rounded.
  int CellHeight() const { return cellHeight_; }
  // Pango description for the layer's drawing code.
  const PangoFontDescription* Description() const { return description_; }

 private:
  Font() = default;
  FontAttributes attributes_;
  std::string family_;
  double pixelSize_ = 13;
  double xScale_ = 1;
  int cellHeight_ = 0;
  PangoFontDescription* description_ = nullptr;
};

// True when fontconfig lists the family, or lists a family that its alias rules declare
// metric-compatible with it (Liberation Sans for Arial).
bool IsFontFamilyInstalled(const std::string& family);

// The font dialogs use when their template names none: the original dialog font, 8 points.
std::shared_ptr<const Font> DefaultDialogFont();

}  // namespace platform::ui
