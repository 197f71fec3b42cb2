#pragma once

#include <string>

#include "platform/fs/file_failure.h"

namespace platform {

struct PrivateFolder {
  std::string path;     // the folder to use, no trailing '/'; empty when none could be had
  std::string refusal;  // empty, or why the folder asked for was not used ("it is owned by another account")
  // When none could be had because the system would not make one (a read-only file system, no
  // permission): why, in the system's words. Empty when only other accounts' folders stood in the way.
  FileFailure failure;
};

// Why `path` is not a folder that only this user can change, after making it (mode 0700) when it
// is missing; empty when it is one: a real folder (not a symbolic link) owned by the user and
// writable by neither group nor others. The folder above `path` must exist.
std::string OwnFolderRefusal(const std::string& path);

// `path` when it is the user's own (see OwnFolderRefusal); otherwise "<path>-<uid>" on the same
// terms, a name every process of the user finds again, so a later run continues where this one
// stopped. Once that replacement exists it is kept, even after `path` became usable (`path` is not
// looked at then). `path` empty when neither can be had; `refusal` says why `path` was not used.
PrivateFolder EnsurePrivateFolder(const std::string& path);

}  // namespace platform
