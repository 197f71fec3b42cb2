#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One segment's part file as the join sees it; `present` is false for a segment without a job.
struct PartToJoin {
  bool present = false;
  std::string path;
  uint32_t assignedSize = 0;
};

// Every present part holds exactly its assigned size and the parts add up to `fullSize`.
bool VerifyPartSizes(const std::vector<PartToJoin>& parts, uint32_t fullSize);

enum class JoinOutcome {
  Joined,              // the output file holds every part, `fullSize` bytes
  CannotCreateOutput,  // nothing was written
  PartUnusable,        // a part was missing or changed size; the partial output was removed
  Stopped,             // stopRequested() said so; the partial output was removed
  WriteFailed,         // the output could not be written (disk full); it was removed, parts are fine
  WrongSize,           // the joined file did not come out at `fullSize` bytes; it was removed
};

// Concatenates the parts in order into `outputPath`, replacing any file there, in 4096-byte reads.
// Never leaves a partial output file behind. `joinedSize` receives the size the output reached.
JoinOutcome JoinPartFiles(const std::vector<PartToJoin>& parts, const std::string& outputPath,
                          uint32_t fullSize, const std::function<bool()>& stopRequested,
                          uint64_t& joinedSize);
