#pragma once

#include <cstdint>
#include <string>

#include "platform/net/session.h"

// What segment 0's job learnt from the server: the file's size and version tag, and the session
// and connection that the other segments of a fresh download borrow.
struct ServerFileInfo {
  static constexpr size_t kVersionTagCapacity = 260;

  int32_t fileSize = 0;  // 0 when the server gave no usable size
  platform::net::SessionHandle session;
  platform::net::ConnectionHandle connection;
  std::string versionTag;  // the ETag as received; empty when none (or one holding a line break)
};
