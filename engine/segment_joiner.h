#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs/file_failure.h"

// One segment's part file as the join sees it; `present` is false for a segment without a job.
struct PartToJoin {
  bool present = false;
  std::string path;
  uint64_t assignedSize = 0;
};

// Every present part holds exactly its assigned size and the parts add up to `fullSize`.
bool VerifyPartSizes(const std::vector<PartToJoin>& parts, uint64_t fullSize);

enum class JoinOutcome {
  Joined,              // the output file holds every part, `fullSize` bytes
  CannotCreateOutput,  // nothing was written
  PartUnusable,        // a part was missing or changed size; the partial output was removed
  Stopped,             // stopRequested() said so; the partial output was removed
  WriteFailed,         // the output could not be written (disk full); it was removed, parts are fine
  WrongSize,           // the joined file did not come out at `fullSize` bytes; it was removed
  DigestMismatch,      // the joined bytes are not the announced SHA-256; nothing was kept
};

// What the join is asked to check beyond the size, and what it found.
struct JoinDigest {
  std::vector<uint8_t> expected;  // the server's SHA-256 (32 bytes); empty: no digest check
  std::vector<uint8_t> actual;    // SHA-256 of the joined bytes, computed while they were copied
};

// Name under which the output is written before it is whole: hidden, in the output's folder.
std::string JoiningPathFor(const std::string& outputPath);

// Concatenates the parts in order into a new file at JoiningPathFor(outputPath) (never through a
// symbolic link), flushes it to disk and renames it over `outputPath`: the output name holds either
// what it held before or the whole joined file, even across a crash. `joinedSize` receives the size
// the joined file reached. Without `digest` the kernel copies the parts and no digest is computed.
// On CannotCreateOutput and WriteFailed, `writeFailure` (when given) says why.
JoinOutcome JoinPartFiles(const std::vector<PartToJoin>& parts, const std::string& outputPath,
                          uint64_t fullSize, const std::function<bool()>& stopRequested,
                          uint64_t& joinedSize, JoinDigest* digest = nullptr,
                          platform::FileFailure* writeFailure = nullptr);
