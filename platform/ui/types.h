#pragma once

#include <algorithm>
#include <cstdint>

namespace platform::ui {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle that covers columns left..right-1 and rows top..bottom-1.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  static constexpr Rect FromSize(int x, int y, int cx, int cy) { return {x, y, x + cx, y + cy}; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  constexpr bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Rect Inflate(int dx, int dy) const { return {left - dx, top - dy, right + dx, bottom + dy}; }
  Rect Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    return r.Empty() ? Rect{} : r;
  }
  Rect Union(const Rect& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A colour value 0x00BBGGRR: red in the low byte.
using Color = uint32_t;

constexpr Color Rgb(uint8_t r, uint8_t g, uint8_t b) { return Color(r) | (Color(g) << 8) | (Color(b) << 16); }
constexpr uint8_t RedOf(Color c) { return c & 0xFF; }
constexpr uint8_t GreenOf(Color c) { return (c >> 8) & 0xFF; }
constexpr uint8_t BlueOf(Color c) { return (c >> 16) & 0xFF; }

// a * b / c rounded half away from zero, as the original platform's MulDiv; -1 when c is 0.
constexpr int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t p = int64_t(a) * b;
  bool negative = (p < 0) != (c < 0);
  int64_t ap = p < 0 ? -p : p;
  int64_t ac = c < 0 ? -int64_t(c) : c;
  int64_t q = (ap + ac / 2) / ac;
  return int(negative ? -q : q);
}

// Packs two 16-bit values as the original platform's message parameters do.
constexpr int64_t MakeLParam(int low, int high) {
  return int64_t(uint32_t(uint16_t(low)) | (uint32_t(uint16_t(high)) << 16));
}
constexpr uint64_t MakeWParam(int low, int high) { return uint64_t(MakeLParam(low, high)); }
constexpr int LowWord(uint64_t v) { return int(v & 0xFFFF); }
constexpr int HighWord(uint64_t v) { return int((v >> 16) & 0xFFFF); }
// A point packed in a parameter, each coordinate signed.
constexpr Point PointFromParam(int64_t v) { return {int16_t(v & 0xFFFF), int16_t((v >> 16) & 0xFFFF)}; }
constexpr int64_t ParamFromPoint(Point p) { return MakeLParam(p.x, p.y); }

// Screen resolution the layer works at: dialog units, HIMETRIC sizes and point sizes convert with it.
inline constexpr int kLogPixels = 96;

}  // namespace platform::ui
