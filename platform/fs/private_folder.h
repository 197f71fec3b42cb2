#pragma once

#include <optional>
#include <string>

namespace platform {

struct PrivateFolder {
  std::string path;     // the folder to use, no trailing '/'
  std::string refusal;  // empty, or why the folder asked for was not used ("owned by another account")
};

// A folder that only this user can change: `path` itself, created with mode 0700 when missing, or
// used when it is a real folder (not a symbolic link) owned by the user and writable by neither
// group nor others. Otherwise a new folder "<path>-XXXXXX" is made (mkdtemp) and `refusal` says why.
// None when no folder can be had. The folder above `path` must exist.
std::optional<PrivateFolder> EnsurePrivateFolder(const std::string& path);

}  // namespace platform
