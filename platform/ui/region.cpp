/*
 * Keeps a region as a list of rectangles. Adding drops empty rectangles and any rectangle already
 * inside one that is held, but keeps overlaps. Intersections are built through Add, so empty
 * pieces vanish.
 */
#include "platform/ui/region.h"

namespace platform::ui {

void Region::Add(const Rect& r) {
  if (r.Empty()) return;
  for (const Rect& have : rects_) {
    // Only a rectangle that holds the new one whole stops it; a held rectangle that the new one
    // covers is kept.
    if (have.left <= r.left && have.top <= r.top && have.right >= r.right && have.bottom >= r.bottom) return;
  }
  rects_.push_back(r);
}

void Region::Add(const Region& other) {
  for (const Rect& r : other.rects_) Add(r);
}

bool Region::Contains(Point p) const {
  for (const Rect& r : rects_) {
    if (r.Contains(p)) return true;
  }
  return false;
}

Rect Region::Bounds() const {
  Rect b;
  for (const Rect& r : rects_) b = b.Union(r);
  return b;
}

Region Region::Offset(int dx, int dy) const {
  Region out;
  out.rects_.reserve(rects_.size());
  for (const Rect& r : rects_) out.rects_.push_back(r.Offset(dx, dy));
  return out;
}

Region Region::Intersect(const Rect& clip) const {
  Region out;
  // Each clipped piece goes through Add, so a rectangle wholly outside clip leaves nothing behind.
  for (const Rect& r : rects_) out.Add(r.Intersect(clip));
  return out;
}

Region Region::Intersect(const Region& other) const {
  Region out;
  for (const Rect& a : rects_) {
    for (const Rect& b : other.rects_) out.Add(a.Intersect(b));
  }
  return out;
}

}  // namespace platform::ui
