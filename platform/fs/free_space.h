#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes an ordinary user may still write to the file system that holds `path` (a file or folder
// that exists); none when the system cannot say.
std::optional<uint64_t> FreeSpace(const std::string& path);
// Bytes the file system that holds `path` could hold at most, used or not; none when the system
// cannot say.
std::optional<uint64_t> DiskSize(const std::string& path);

}  // namespace platform
