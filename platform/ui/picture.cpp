/*
 * Wraps a decoded bitmap as a picture and draws it, either at its own size or stretched into a
 * given rectangle.
 */
#include "platform/ui/picture.h"

namespace platform::ui {

std::optional<Picture> Picture::Decode(std::span<const uint8_t> bytes) {
  auto bmp = Bitmap::Decode(bytes);
  if (!bmp) return std::nullopt;
  return Picture(std::move(*bmp));
}

bool Picture::Render(Dc& dc, int x, int y, int cx, int cy) const {
  // Nothing is drawn and false comes back for an invalid image, a non-positive width or height, or
  // a context without a target.
  if (!image_.Valid() || cx <= 0 || cy <= 0 || !dc.Target()) return false;
  if (cx == Width() && cy == Height()) dc.DrawBitmap(image_, x, y);
  else dc.DrawBitmap(image_, Rect::FromSize(x, y, cx, cy));
  return true;
}

}  // namespace platform::ui
