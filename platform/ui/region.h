#pragma once

#include <vector>

#include "platform/ui/types.h"

namespace platform::ui {

// A union of rectangles: clips a window's painting and its hit testing.
class Region {
 public:
  Region() = default;
  explicit Region(const Rect& r) { Add(r); }

  // Adds a rectangle to the union; empty rectangles are ignored.
  void Add(const Rect& r);
  // Adds every rectangle of another region.
  void Add(const Region& other);
  // True when the point lies in one of the rectangles.
  bool Contains(Point p) const;
  // True when no rectangle covers any pixel.
  bool Empty() const { return rects_.empty(); }
  // The smallest rectangle holding the whole union.
  Rect Bounds() const;
  // The region moved by (dx, dy).
  Region Offset(int dx, int dy) const;
  // The part of the region inside r.
  Region Intersect(const Rect& r) const;
  // The part of the region inside another region.
  Region Intersect(const Region& other) const;
  // The rectangles as added (they may overlap).
  const std::vector<Rect>& Rects() const { return rects_; }

 private:
  std::vector<Rect> rects_;
};

}  // namespace platform::ui
