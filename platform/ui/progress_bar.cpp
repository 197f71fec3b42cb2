/*
 * Keeps a progress bar's range and position under one lock. The same Apply answers each range or
 * position message, either at once from any thread through AnswerFromAnyThread or in WindowProc.
 * Readers and Paint take a copy under the lock.
 */
#include "platform/ui/progress_bar.h"

#include <algorithm>

namespace platform::ui {

int ProgressBar::Pos() const {
  std::lock_guard lock(mutex_);
  return pos_;
}

int ProgressBar::RangeMin() const {
  std::lock_guard lock(mutex_);
  return min_;
}

int ProgressBar::RangeMax() const {
  std::lock_guard lock(mutex_);
  return max_;
}

std::optional<AccessibleValue> ProgressBar::GetAccessibleValue() const {
  std::lock_guard lock(mutex_);
  return AccessibleValue{double(pos_), double(min_), double(max_)};
}

bool ProgressBar::Apply(const Message& m, intptr_t& result) {
  {
    std::lock_guard lock(mutex_);
    switch (m.id) {
      case msg::ProgressSetRange:
        // The answer is the old range packed as low and high word; the new one is taken from
        // lParam, e.g. low word 10 and high word 200 give 10..200.
        result = intptr_t(MakeLParam(min_, max_));
        min_ = LowWord(uint64_t(m.lParam));
        max_ = HighWord(uint64_t(m.lParam));
        break;
      case msg::ProgressSetRange32:
        result = intptr_t(MakeLParam(min_, max_));
        min_ = int(m.wParam);
        max_ = int(m.lParam);
        break;
      case msg::ProgressSetPos:
        result = pos_;
        pos_ = int(m.wParam);
        break;
      case msg::ProgressDeltaPos:
        result = pos_;
        pos_ += int(m.wParam);
        break;
      case msg::ProgressGetPos:
        result = pos_;
        return true;
      case msg::ProgressGetRange:
        // A non-zero wParam asks for the minimum, zero for the maximum; getters return before the
        // repaint because nothing changed.
        result = m.wParam ? min_ : max_;
        return true;
      default:
        return false;
    }
    // Each change keeps min ≤ pos ≤ max, e.g. SetRange32(50, 10) becomes 10..50, and a position of
    // 80 drops to 50.
    if (max_ < min_) std::swap(min_, max_);
    pos_ = std::clamp(pos_, min_, max_);
  }
  Invalidate(false);
  return true;
}

bool ProgressBar::AnswerFromAnyThread(Message& m, intptr_t& result) {
  return Apply(m, result) || Window::AnswerFromAnyThread(m, result);
}

intptr_t ProgressBar::WindowProc(Message& m) {
  intptr_t result = 0;
  if (Apply(m, result)) return result;
  return Window::WindowProc(m);
}

void ProgressBar::Paint(Dc& dc) {
  const Rect r = ClientRect();
  int lo, hi, pos;
  {
    std::lock_guard lock(mutex_);
    lo = min_;
    hi = max_;
    pos = pos_;
  }
  dc.FillSolidRect(r, kBorderColor);
  const Rect inner = r.Inflate(-1, -1);
  dc.FillSolidRect(inner, kTroughColor);
  if (hi > lo && !inner.Empty()) {
    // The product is widened so a wide range can't overflow an int; e.g. inner width 98, range
    // 0..100 and pos 50 fill 49 pixels.
    const int filled = int(int64_t(inner.Width()) * (pos - lo) / (hi - lo));
    dc.FillSolidRect({inner.left, inner.top, inner.left + filled, inner.bottom}, kBarColor);
  }
}

}  // namespace platform::ui
