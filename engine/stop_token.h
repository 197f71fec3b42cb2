#pragma once

#include <atomic>
#include <functional>
#include <memory>

// One download's stop, handed down to everything that runs for it (its jobs and their HTTP
// sessions, the dispatch thread, the planner, the publisher). Copies share one state, so a late
// thread holding a copy never reaches the download itself. The process-wide abort counter, raised
// by the window before it stops the download, counts as a raise of every token: this is the one
// place that reads it.
class CStopToken {
 public:
  CStopToken() = default;

  // Every holder sees the stop from now on; it is never lowered.
  void Raise() const { raised_->store(true); }
  bool Raised() const;
  // Raised, for loops that poll a predicate (the HTTP layer's waits); holds its own share.
  std::function<bool()> Predicate() const {
    return [token = *this] { return token.Raised(); };
  }

 private:
  std::shared_ptr<std::atomic<bool>> raised_ = std::make_shared<std::atomic<bool>>(false);
};
