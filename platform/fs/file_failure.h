#pragma once

#include <string>

namespace platform {

// Why a file operation failed, in the system's words ("No space left on device").
struct FileFailure {
  std::string reason;     // empty: nothing failed
  bool diskFull = false;  // no space or quota left on the file system
};

// The failure that the system's error number `error` stands for.
FileFailure FileFailureOf(int error);

}  // namespace platform
