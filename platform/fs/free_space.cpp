#include "platform/fs/free_space.h"

#include <sys/statvfs.h>

namespace platform {

std::optional<uint64_t> FreeSpace(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  // Blocks kept for the superuser are not ours to count on.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

std::optional<uint64_t> DiskSize(const std::string& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.f_blocks) * static_cast<uint64_t>(info.f_frsize);
}

}  // namespace platform
