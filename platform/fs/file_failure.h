#pragma once

#include <string>

namespace platform {

// Why a file operation failed, in the system's words ("No space left on device").
struct FileFailure {
  std::string reason;     // empty: nothing failed
  bool diskFull = false;  // no space or quota left on the file system
  // Trying again will fail the same way until someone changes the system: a read-only file system,
  // no permission, a file larger than the file system allows.
  bool lasting = false;
};

// The failure that the system's error number `error` stands for.
FileFailure FileFailureOf(int error);

}  // namespace platform
