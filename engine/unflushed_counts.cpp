/*
 * Keeps per-piece written byte counts as a small INI section stamped with the boot id. Load
 * rejects anything it cannot match to this boot, this segment count and well-formed numbers, and
 * returns an empty vector in that case. Save writes segment and extra-piece keys under one
 * numbering, so both sides must agree on `count`.
 */
#include "engine/unflushed_counts.h"

#include <cstdlib>

#include "engine/resume_state_file.h"
#include "platform/fs/atomic_file.h"
#include "platform/profile/profile.h"

namespace {

constexpr const char* kBootIdKey = "BOOTID";
constexpr const char* kWrittenSize = "WRITTENSIZE";
constexpr size_t kBootIdCapacity = 64;
constexpr size_t kNumberCapacity = 24;

}  // namespace

bool CUnflushedCounts::Save(uint32_t count, const std::vector<uint64_t>& written) const {
  // Without a boot id Load could never match the file, and fewer entries than segments would leave
  // segment keys unwritten.
  if (bootId_.empty() || written.size() < count) return false;
  std::string text = "[" + section_ + "]\n" + kBootIdKey + "=" + bootId_ + "\n";
  for (uint32_t i = 0; i < written.size(); ++i)
    text += CResumeStateFile::SegmentKey(count, i, kWrittenSize) + "=" + std::to_string(written[i]) + "\n";
  // Owner-only, like every file of the temporary folder.
  return platform::ReplaceFileUnflushed(path_, text, 0600);
}

std::vector<uint64_t> CUnflushedCounts::Load(uint32_t count, uint32_t extra) const {
  if (bootId_.empty()) return {};
  if (platform::profile::ReadString(path_, section_, kBootIdKey, "", kBootIdCapacity) != bootId_) return {};
  std::vector<uint64_t> written;
  for (uint32_t i = 0; i < count + extra; ++i) {
    const std::string text =
        platform::profile::ReadString(path_, section_, CResumeStateFile::SegmentKey(count, i, kWrittenSize), "", kNumberCapacity);
    // Only an extra piece may be absent; a missing segment key discards everything.
    if (text.empty() && i >= count) {
      written.push_back(0);
      continue;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull accepts a leading minus by wrapping the value, so '-' is rejected here; trailing
    // text such as "7x" is rejected too.
    if (text.empty() || text[0] == '-' || !end || *end != '\0') return {};
    written.push_back(value);
  }
  return written;
}
