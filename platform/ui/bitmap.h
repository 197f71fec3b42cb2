#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/ui/types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::ui {

// A picture in memory: 32 bits per pixel, opaque or with alpha. Device contexts draw into it and
// copy from it; pixel values read and written here are colours 0x00BBGGRR. A bitmap has a scale:
// its sizes and coordinates are logical pixels, each of them scale x scale device pixels (2 for a
// high-density screen), so that drawing into it is sharp at the screen's own resolution.
class Bitmap {
 public:
  Bitmap() = default;
  // An opaque bitmap of the given logical size, filled with black.
  Bitmap(int width, int height, int scale = 1);
  ~Bitmap();
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  // Decodes BMP, PNG, JPEG, GIF or ICO bytes (first frame); nullopt when they are not a picture,
  // or when a picture meant for a scale does not divide by it.
  static std::optional<Bitmap> Decode(std::span<const uint8_t> bytes, int scale = 1);
  // A bitmap with an alpha channel (for icons and decoded pictures), fully transparent.
  static Bitmap WithAlpha(int width, int height, int scale = 1);

  bool Valid() const { return surface_ != nullptr; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool HasAlpha() const { return alpha_; }
  // Device pixels per logical pixel, each way.
  int Scale() const { return scale_; }
  // The colour of a device pixel (0 outside the bitmap).
  Color DevicePixel(int x, int y) const;
  // The colour of a pixel: the top-left device pixel of it (0 outside the bitmap).
  Color GetPixel(int x, int y) const;
  // Sets a pixel (all its device pixels) to an opaque colour; ignored outside the bitmap.
  void SetPixel(int x, int y, Color c);
  // Alpha of a pixel, 255 for opaque bitmaps.
  uint8_t AlphaAt(int x, int y) const;
  // A copy of the pixels.
  Bitmap Clone() const;
  // The same picture scaled to a new size (smooth filtering).
  Bitmap Scaled(int width, int height) const;

  // The underlying cairo image surface, for the layer's own drawing code.
  cairo_surface_t* Surface() const { return surface_; }

 private:
  Bitmap(cairo_surface_t* adopted, bool alpha, int scale = 1);
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;   // logical
  int height_ = 0;  // logical
  bool alpha_ = false;
  int scale_ = 1;
};

}  // namespace platform::ui
