#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "http/failure_reason.h"
#include "platform/fs/file_failure.h"

// Why an attempt gets no installer, as the planner, the transfer and the publisher learn it: a
// lasting reason outranks a passing one, else the first stands.
class CFailureNotes {
 public:
  void Note(const FailureReason& reason);
  // The data file lacks `missing` bytes of room in `folder`.
  void NoteNoRoom(const std::string& folder, uint64_t missing);
  // A file of the download could not be written; `stillToWrite` bytes of it were still to come.
  void NoteWriteFailure(const std::string& path, const platform::FileFailure& failure, uint64_t stillToWrite);
  FailureReason Strongest() const;
  void Reset();

 private:
  mutable std::mutex m_;
  FailureReason strongest_;  // guarded by m_
};
