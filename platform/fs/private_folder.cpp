#include "platform/fs/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

std::string OwnFolderRefusal(const std::string& path) {
  if (path.empty()) return "no folder was named";
  for (;;) {
    if (::mkdir(path.c_str(), kPrivateMode) == 0) return "";
    if (errno != EEXIST) return std::string("it cannot be made: ") + std::strerror(errno);
    struct stat st {};
    // lstat: a symbolic link planted under the name is refused, not followed.
    if (::lstat(path.c_str(), &st) == 0) return RefusalOf(st);
    if (errno != ENOENT) return std::string("it cannot be examined: ") + std::strerror(errno);
    // Removed between the two calls: try again.
  }
}

PrivateFolder EnsurePrivateFolder(const std::string& path) {
  const std::string replacement = path + "-" + std::to_string(::geteuid());
  struct stat st {};
  // A replacement made by an earlier run holds what that run left; it stays the folder.
  if (::lstat(replacement.c_str(), &st) == 0 && RefusalOf(st).empty()) {
    return PrivateFolder{replacement, "its replacement, made by an earlier run, is kept"};
  }
  std::string refusal = OwnFolderRefusal(path);
  if (refusal.empty()) return PrivateFolder{path, ""};
  if (!OwnFolderRefusal(replacement).empty()) return PrivateFolder{"", std::move(refusal)};
  return PrivateFolder{replacement, std::move(refusal)};
}

}  // namespace platform
