/*
 * Resolves the running executable's path by reading the /proc/self/exe link.
 */
#include "platform/fs/module_path.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::optional<std::string> ExecutablePath() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the length n.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace platform
