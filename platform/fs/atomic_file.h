#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/file_failure.h"

namespace platform {

enum class FileReadResult { Read, Missing, Failed };

// Reads a whole file; Missing when nothing is there, Failed when it exists but cannot be read.
FileReadResult ReadWholeFile(const std::string& path, std::string& contents);

// Replaces the file's contents as one step: the bytes go to a temporary file in the same folder,
// reach the disk, and are renamed over the target, so a reader or a crash never sees half a file.
// An existing file keeps its permission bits; a new one gets newFileMode. A symbolic link at `path`
// is replaced, never written through. The folder must exist. On failure `failure`, when given, says why.
bool WriteFileAtomically(const std::string& path, std::string_view contents, unsigned newFileMode = 0644,
                         FileFailure* failure = nullptr);

// The same replacement without waiting for the disk: a reader, or a process killed meanwhile,
// still never sees half a file, but after a power loss the file may hold its old contents, none,
// or the new ones.
bool ReplaceFileUnflushed(const std::string& path, std::string_view contents, unsigned newFileMode = 0644,
                          FileFailure* failure = nullptr);

}  // namespace platform
