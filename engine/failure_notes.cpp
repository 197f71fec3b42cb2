/*
 * Keeps the strongest failure reason that any thread notes, under one mutex. Disk-full and write
 * failures are turned into reasons first, and Outranks decides whether a new reason replaces the
 * one held.
 */
#include "engine/failure_notes.h"

#include "engine/disk_full_text.h"

void CFailureNotes::Note(const FailureReason& reason) {
  std::lock_guard lock(m_);
  // A reason that does not outrank the one held is dropped.
  if (reason.Outranks(strongest_)) strongest_ = reason;
}

void CFailureNotes::NoteNoRoom(const std::string& folder, uint64_t missing) {
  FailureReason full(DiskFullText(folder, missing), false);
  // The folder and the missing byte count go with the reason along with its text.
  full.roomFolder = folder;
  full.roomBytes = missing;
  Note(full);
}

void CFailureNotes::NoteWriteFailure(const std::string& path, const platform::FileFailure& failure,
                                     uint64_t stillToWrite) {
  Note(WriteFailureReason(path, failure, stillToWrite));
}

FailureReason CFailureNotes::Strongest() const {
  std::lock_guard lock(m_);
  return strongest_;
}

void CFailureNotes::Reset() {
  std::lock_guard lock(m_);
  // Returns to a default reason before a new attempt.
  strongest_ = FailureReason{};
}
