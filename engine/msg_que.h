#pragma once

#include <deque>
#include <mutex>
#include <string>

// One unit of work for a segment job: the job downloads its segment once per message.
struct QueMessage {
  std::string text;
};

// First-in first-out work queue of a segment job. Every operation holds the named lock
// "MsgQueSyncObjName", shared by all queues of every running instance.
class CMsgQue {
 public:
  static constexpr const char* kSyncObjName = "MsgQueSyncObjName";

  void Push(const std::string& text);
  // False (destination untouched) when empty; otherwise moves the front message into destination.
  bool Pop(QueMessage& destination);
  size_t Count() const;

 private:
  // Also guards the list when the named lock could not be had, so the list is never raced.
  mutable std::mutex m_;
  std::deque<QueMessage> messages_;  // guarded by m_ (and the named lock)
};
