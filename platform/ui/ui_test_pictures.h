#pragma once

#include "platform/ui/bitmap.h"
#include "platform/ui/dc.h"

namespace platform::ui {

// Resource ids the window-system test executable embeds (see CMakeLists.txt).
inline constexpr int kJpegId = 9001;
inline constexpr int kGifId = 9002;
inline constexpr int kPngId = 9003;
inline constexpr int kBmpId = 9004;

// A bitmap of one colour.
inline Bitmap Filled(int w, int h, Color c) {
  Bitmap b(w, h);
  Dc dc(&b);
  dc.FillSolidRect({0, 0, w, h}, c);
  return b;
}

}  // namespace platform::ui
