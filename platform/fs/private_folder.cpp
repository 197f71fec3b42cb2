#include "platform/fs/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

constexpr mode_t kPrivateMode = 0700;

// Why an existing entry is not a folder of this user's alone; empty when it is.
std::string RefusalOf(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "it is not a folder";
  if (st.st_uid != ::geteuid()) return "it is owned by another account";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write to it";
  return "";
}

}  // namespace

std::optional<PrivateFolder> EnsurePrivateFolder(const std::string& path) {
  while (!path.empty()) {
    if (::mkdir(path.c_str(), kPrivateMode) == 0) return PrivateFolder{path, ""};
    if (errno != EEXIST) break;
    struct stat st {};
    // lstat: a symbolic link planted under the name is refused, not followed.
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // removed between the two calls: try again
      break;
    }
    std::string refusal = RefusalOf(st);
    if (refusal.empty()) return PrivateFolder{path, ""};
    std::vector<char> name(path.begin(), path.end());
    for (char c : std::string("-XXXXXX")) name.push_back(c);
    name.push_back('\0');
    if (!::mkdtemp(name.data())) return std::nullopt;
    return PrivateFolder{name.data(), std::move(refusal)};
  }
  return std::nullopt;
}

}  // namespace platform
