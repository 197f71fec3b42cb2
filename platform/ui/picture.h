#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/ui/bitmap.h"
#include "platform/ui/dc.h"

namespace platform::ui {

// A decoded picture (JPEG, GIF, PNG or BMP; the first frame of an animated GIF), with its size in
// pixels and in HIMETRIC units (hundredths of a millimetre at the layer's 96 pixels per inch).
class Picture {
 public:
  // Decodes a byte stream; nullopt when it is not a picture gdk-pixbuf can read.
  static std::optional<Picture> Decode(std::span<const uint8_t> bytes);

  int Width() const { return image_.Width(); }
  int Height() const { return image_.Height(); }
  int HimetricWidth() const { return MulDiv(Width(), 2540, kLogPixels); }
  int HimetricHeight() const { return MulDiv(Height(), 2540, kLogPixels); }
  // Draws the whole picture scaled into (x, y, cx, cy) of the context, blending transparent pixels.
  bool Render(Dc& dc, int x, int y, int cx, int cy) const;
  const Bitmap& Image() const { return image_; }

  // HIMETRIC to pixels and back.
  static int HimetricToPixels(int himetric) { return MulDiv(himetric, kLogPixels, 2540); }

 private:
  explicit Picture(Bitmap image) : image_(std::move(image)) {}
  Bitmap image_;
};

}  // namespace platform::ui
