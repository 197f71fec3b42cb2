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

namespace {

// OwnFolderRefusal, and the system's error when the folder could not be made or examined.
std::string Refusal(const std::string& path, int& error) {
  error = 0;
  if (path.empty()) return "no folder was named";
  for (;;) {
    if (::mkdir(path.c_str(), kPrivateMode) == 0) return "";
    if (errno != EEXIST) {
      error = errno;
      return std::string("it cannot be made: ") + std::strerror(error);
    }
    struct stat st {};
    // lstat: a symbolic link planted under the name is refused, not followed.
    if (::lstat(path.c_str(), &st) == 0) return RefusalOf(st);
    if (errno != ENOENT) {
      error = errno;
      return std::string("it cannot be examined: ") + std::strerror(error);
    }
    // Removed between the two calls: try again.
  }
}

}  // namespace

std::string OwnFolderRefusal(const std::string& path) {
  int error = 0;
  return Refusal(path, error);
}

PrivateFolder EnsurePrivateFolder(const std::string& path) {
  const std::string replacement = path + "-" + std::to_string(::geteuid());
  struct stat st {};
  // A replacement made by an earlier run holds what that run left; it stays the folder.
  if (::lstat(replacement.c_str(), &st) == 0 && RefusalOf(st).empty()) {
    return PrivateFolder{replacement, "its replacement, made by an earlier run, is kept", {}};
  }
  int error = 0;
  std::string refusal = Refusal(path, error);
  if (refusal.empty()) return PrivateFolder{path, "", {}};
  int replacementError = 0;
  if (!Refusal(replacement, replacementError).empty()) {
    // The system's own reason outranks another account's name: it is what the user can mend.
    const int cause = error != 0 ? error : replacementError;
    return PrivateFolder{"", std::move(refusal), cause != 0 ? FileFailureOf(cause) : FileFailure{}};
  }
  return PrivateFolder{replacement, std::move(refusal), {}};
}

}  // namespace platform
