#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/session.h"

// What segment 0's job learnt from the server: the file's size and version tag, and the session
// and connection that the other segments of a fresh download borrow.
struct ServerFileInfo {
  static constexpr size_t kVersionTagCapacity = 260;

  int64_t fileSize = 0;  // 0 when the server gave no usable size
  bool servesRanges = true;  // false when the check was answered 200, or with "Accept-Ranges: none"
  platform::net::SessionHandle session;
  platform::net::ConnectionHandle connection;
  std::string versionTag;  // the ETag as received; empty when none (or one holding a line break)
  std::vector<uint8_t> sha256;  // the file's SHA-256 that the server announced; empty when none
  // The Last-Modified date as received; empty when none, when it holds a line break, or when it is
  // not a minute older than the answer's Date (then it cannot tell two versions apart).
  std::string lastModified;
  std::optional<std::chrono::seconds> retryAfter;  // the check was refused (503, 429) with this wait
};
