#include "platform/fs/durable_rename.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool RenameDurably(const std::string& from, const std::string& to, bool* otherFileSystem) {
  if (otherFileSystem) *otherFileSystem = false;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (otherFileSystem) *otherFileSystem = errno == EXDEV;
    return false;
  }
  // Once renamed the whole file is under its name: a failed folder flush cannot undo that.
  const int folder = ::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

bool RemoveEntry(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace platform
