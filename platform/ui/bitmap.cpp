/*
 * Wraps a cairo image surface sized in device pixels (logical size times scale) and converts
 * between its premultiplied 32-bit words and Color values. Every constructor goes through the
 * adopting one, which destroys a failed surface and leaves the bitmap invalid. Raw pixel access
 * flushes cairo first and marks the surface dirty after writing, so cairo's drawing and direct
 * reads and writes stay in step.
 */
#include "platform/ui/bitmap.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <utility>

namespace platform::ui {

namespace {

// Rows are found by stride, which may exceed the width times 4.
uint32_t* Row(cairo_surface_t* s, int y) {
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
}

}  // namespace

// Sizes are clamped to 1 so that cairo gets a non-empty surface: Bitmap(0, 5, 2) makes a 2x10
// surface, and the body then stores the logical width 0 and height 5.
Bitmap::Bitmap(int width, int height, int scale)
    : Bitmap(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1) * std::max(scale, 1),
                                        std::max(height, 1) * std::max(scale, 1)),
             false, scale) {
  // Fresh image surfaces are zero-filled, which is black for RGB24.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

// scale is clamped to at least 1 so that the divisions below cannot be by zero.
Bitmap::Bitmap(cairo_surface_t* adopted, bool alpha, int scale) : surface_(adopted), alpha_(alpha), scale_(std::max(scale, 1)) {
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    return;
  }
  // Cairo then takes every coordinate drawn with as logical: text and shapes come out at the
  // device resolution.
  cairo_surface_set_device_scale(surface_, scale_, scale_);
  width_ = cairo_image_surface_get_width(surface_) / scale_;
  height_ = cairo_image_surface_get_height(surface_) / scale_;
}

Bitmap::~Bitmap() {
  if (surface_) cairo_surface_destroy(surface_);
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      alpha_(std::exchange(other.alpha_, false)),
      scale_(std::exchange(other.scale_, 1)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this != &other) {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = std::exchange(other.surface_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    alpha_ = std::exchange(other.alpha_, false);
    scale_ = std::exchange(other.scale_, 1);
  }
  return *this;
}

// Cairo zero-fills new surfaces, which gives alpha 0 everywhere.
Bitmap Bitmap::WithAlpha(int width, int height, int scale) {
  scale = std::max(scale, 1);
  return Bitmap(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1) * scale, std::max(height, 1) * scale),
                true, scale);
}

std::optional<Bitmap> Bitmap::Decode(std::span<const uint8_t> bytes, int scale) {
  // A scale below 1 is rejected rather than clamped, since it divides the picture size below.
  if (bytes.empty() || scale < 1) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // The write error is freed and cleared so that close can report its own error into the same
  // pointer; ok needs both calls to succeed.
  if (error) {
    g_error_free(error);
    error = nullptr;
  }
  ok = gdk_pixbuf_loader_close(loader, &error) && ok;
  if (error) g_error_free(error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<Bitmap> out;
  if (pixbuf) {
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    // A 64x48 picture at scale 2 gives a 32x24 logical bitmap whose surface is 64x48 again, one
    // device pixel per source pixel. A width of 65 would give a 64-wide surface and is rejected
    // below.
    Bitmap bmp = alpha ? WithAlpha(w / scale, h / scale, scale) : Bitmap(w / scale, h / scale, scale);
    if (bmp.Valid() && w % scale == 0 && h % scale == 0) {
      cairo_surface_flush(bmp.surface_);
      for (int y = 0; y < h; ++y) {
        uint32_t* row = Row(bmp.surface_, y);
        const guchar* p = src + y * stride;
        for (int x = 0; x < w; ++x, p += channels) {
          // channels is 3 or 4; without alpha every pixel is opaque.
          uint32_t a = alpha ? p[3] : 255;
          // Cairo keeps premultiplied alpha.
          uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
          // For example, r=200 with a=128 is stored as 200*128/255 = 100, packed as alpha, red,
          // green, blue from the top byte down.
          row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
      }
      cairo_surface_mark_dirty(bmp.surface_);
      out = std::move(bmp);
    }
  }
  g_object_unref(loader);
  return out;
}

Color Bitmap::GetPixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // A logical pixel reads its top-left device pixel.
  return DevicePixel(x * scale_, y * scale_);
}

Color Bitmap::DevicePixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ * scale_ || y >= height_ * scale_) return 0;
  cairo_surface_flush(surface_);
  uint32_t v = Row(surface_, y)[x];
  // The top byte of an opaque surface is unused, so it is ignored.
  uint32_t a = alpha_ ? (v >> 24) : 255;
  uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
  // Undoes premultiplication: a stored 100 at a=128 reads back as 100*255/128 = 199, so a round
  // trip can lose a step. Fully transparent pixels return their stored channels.
  if (a != 0 && a != 255) {
    r = r * 255 / a;
    g = g * 255 / a;
    b = b * 255 / a;
  }
  return Rgb(uint8_t(r), uint8_t(g), uint8_t(b));
}

uint8_t Bitmap::AlphaAt(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  if (!alpha_) return 255;
  cairo_surface_flush(surface_);
  // Reads the top-left device pixel of the logical pixel.
  return uint8_t(Row(surface_, y * scale_)[x * scale_] >> 24);
}

void Bitmap::SetPixel(int x, int y, Color c) {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  cairo_surface_flush(surface_);
  // The alpha byte is forced to 255, so on an alpha bitmap the pixel becomes fully opaque.
  const uint32_t v = 0xFF000000u | (uint32_t(RedOf(c)) << 16) | (uint32_t(GreenOf(c)) << 8) | BlueOf(c);
  for (int dy = 0; dy < scale_; ++dy) {
    uint32_t* row = Row(surface_, y * scale_ + dy);
    for (int dx = 0; dx < scale_; ++dx) row[x * scale_ + dx] = v;
  }
  // Only the device pixels touched here are marked dirty.
  cairo_surface_mark_dirty_rectangle(surface_, x * scale_, y * scale_, scale_, scale_);
}

Bitmap Bitmap::Clone() const {
  if (!surface_) return {};
  Bitmap copy = alpha_ ? WithAlpha(width_, height_, scale_) : Bitmap(width_, height_, scale_);
  cairo_surface_flush(surface_);
  cairo_surface_flush(copy.surface_);
  for (int y = 0; y < height_ * scale_; ++y) {
    // Each row copies width_ * scale_ * 4 bytes and is located by its own surface's stride.
    std::memcpy(Row(copy.surface_, y), Row(surface_, y), size_t(width_) * scale_ * 4);
  }
  cairo_surface_mark_dirty(copy.surface_);
  return copy;
}

Bitmap Bitmap::Scaled(int width, int height) const {
  if (!surface_ || width <= 0 || height <= 0) return {};
  Bitmap out = alpha_ ? WithAlpha(width, height, scale_) : Bitmap(width, height, scale_);
  cairo_t* cr = cairo_create(out.surface_);
  // Both surfaces share scale_, so the logical ratio is also the device ratio: 32 wide to 64 wide
  // doubles every coordinate.
  cairo_scale(cr, double(width) / width_, double(height) / height_);
  cairo_set_source_surface(cr, surface_, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // PAD repeats the edge pixels, so smoothing does not blend in transparency at the borders.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // SOURCE replaces the destination, alpha included, instead of blending over it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

}  // namespace platform::ui
