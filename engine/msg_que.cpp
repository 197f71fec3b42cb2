/*
 * The queue operations that change the list, Push and Pop, take the process-wide named lock before
 * the queue's own mutex, always in that order; Count reads under the mutex alone.
 */
#include "engine/msg_que.h"

#include "support/sync_helpers.h"

void CMsgQue::Push(const std::string& text) {
  CNamedMutexLock named(kSyncObjName);
  std::lock_guard lock(m_);
  messages_.push_back(QueMessage{text});
}

bool CMsgQue::Pop(QueMessage& destination) {
  CNamedMutexLock named(kSyncObjName);
  std::lock_guard lock(m_);
  if (messages_.empty()) return false;
  destination.text.clear();
  destination = messages_.front();
  messages_.pop_front();
  return true;
}

size_t CMsgQue::Count() const {
  std::lock_guard lock(m_);
  return messages_.size();
}
