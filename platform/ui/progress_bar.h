#pragma once

#include <mutex>

#include "platform/ui/window.h"

namespace platform::ui {

// A progress bar with a range and a position. Its range and position messages are answered from
// any thread at once (under its own lock), so a worker can move it while the user-interface
// thread is busy; the bar repaints on the user-interface thread.
class ProgressBar : public Window {
 public:
  intptr_t WindowProc(Message& m) override;

  // Current position and range, read under the lock. Any thread.
  int Pos() const;
  int RangeMin() const;
  int RangeMax() const;

  AccessibleRole GetAccessibleRole() const override { return AccessibleRole::ProgressBar; }
  std::optional<AccessibleValue> GetAccessibleValue() const override;

  static constexpr Color kBarColor = Rgb(6, 176, 37);
  static constexpr Color kTroughColor = Rgb(230, 230, 230);
  static constexpr Color kBorderColor = Rgb(188, 188, 188);

 protected:
  bool AnswerFromAnyThread(Message& m, intptr_t& result) override;

 private:
  // Applies a range or position message; false for other messages.
  bool Apply(const Message& m, intptr_t& result);
  void Paint(Dc& dc) override;

  mutable std::mutex mutex_;
  int min_ = 0;    // guarded by mutex_
  int max_ = 100;  // guarded by mutex_
  int pos_ = 0;    // guarded by mutex_
};

}  // namespace platform::ui
