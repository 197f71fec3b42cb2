#pragma once

#include <string>

namespace platform {

// Renames `from` over `to` in one step (whatever is at `to`, a symbolic link too, is replaced, never
// written through), then flushes the folder of `to` so that the new name survives a power loss.
// False only when the rename failed; the folder flush is done as well as the system allows.
// `otherFileSystem`, when given, says whether it failed because `to` is on another file system.
bool RenameDurably(const std::string& from, const std::string& to, bool* otherFileSystem = nullptr);

// Removes the directory entry itself (a symbolic link, not what it points to); true when nothing
// is left under that name.
bool RemoveEntry(const std::string& path);

}  // namespace platform
