#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/sync/wait_result.h"

namespace platform {

// A manual- or auto-reset event. Waits are suspension points of the waiting thread.
class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false, std::string name = {});
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  WaitResult Wait(uint32_t timeoutMs);
  const std::string& Name() const { return name_; }

  struct Impl;

 private:
  friend int WaitAny(std::span<Event* const> events, uint32_t timeoutMs);
  std::unique_ptr<Impl> impl_;
  std::string name_;
};

inline constexpr int kWaitAnyTimeout = -1;
inline constexpr int kWaitAnyFailed = -2;

// Waits until any of the events is set and returns its index; when several are set the lowest index
// wins (and only that one is consumed if it auto-resets). kWaitAnyTimeout when the time ran out,
// kWaitAnyFailed for an empty list or a null event.
int WaitAny(std::span<Event* const> events, uint32_t timeoutMs);

}  // namespace platform
