#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/resume_state_file.h"

// One segment as the resume state records it.
struct ResumeSegment {
  int64_t start = 0;  // first byte of the segment
  int64_t end = 0;    // last byte, inclusive
  uint64_t assigned = 0;
  uint64_t downloaded = 0;  // bytes already in the part file
};

// A resume state that is whole: its pieces tile the file of its own size.
struct ResumePlan {
  std::string sourceUrl;
  uint64_t fullSize = 0;
  uint32_t count = 0;
  std::string etag;
  std::string lastModified;  // empty when the state has none
  std::vector<uint8_t> sha256;  // the digest recorded with the plan; empty when none
  bool dataFile = false;     // the bytes are in the data file, not in part files
  // The plan's `count` ranges, then the extra pieces ("EXTRAPARTS"): cut off the ranges by shared
  // work, or the later pieces of a plan in file order.
  std::vector<ResumeSegment> segments;
};

// No download has more extra pieces than this (a plan in file order and shared work together); a
// state claiming more is damaged.
constexpr uint32_t kMaxExtraParts = 1024;

// The plan the file holds; none when it is damaged: a size that is not 1 .. 2^63 - 1, a segment
// count below 1 or above the file's byte count or kMaxSegmentCount, without extra pieces a range
// that is not the split table's, extra pieces in the part-file layout, an assigned size that is
// not its range's, pieces that leave a byte of the file out or hold one twice, one that claims
// more bytes than it was assigned, or a recorded digest that is not a SHA-256 in hexadecimal.
std::optional<ResumePlan> ReadResumePlan(const CResumeStateFile& file);

// The If-Range value of a resumed download when the server's file still carries the validators
// recorded with the bytes on disk; none when it does not. The value is always the recorded one (the
// recorded tag, else the recorded date, else empty: nothing to send), never one the server shows now.
// Tags match only when equal: "v1" is not "v10". The state keeps a tag without its surrounding
// quotes, so a recorded v1 matches the server's "v1". A recorded date must be the server's date.
std::optional<std::string> RecordedValidator(const std::string& storedTag, const std::string& storedDate,
                                             const std::string& serverTag, const std::string& serverDate);

// Every part file (of a state left by the part-file layout) holds at least the bytes its segment
// has recorded.
bool CheckPartFiles(const ResumePlan& plan, const std::string& tempFolder, const std::string& fileName);
