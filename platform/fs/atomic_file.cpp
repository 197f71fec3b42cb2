/*
 * Reads whole files, and replaces them by writing a temporary file in the same folder and renaming
 * it over the target. WriteFileAtomically and ReplaceFileUnflushed both go through ReplaceFile and
 * differ only in whether the data and the folder entry are flushed to disk.
 */
#include "platform/fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // a regular file takes no bytes only when there is no room
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // A bare name such as "log" lives in the current folder; "/log" gives "/" rather than an empty
  // string.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool ReplaceFile(const std::string& path, std::string_view contents, unsigned newFileMode, FileFailure* failure,
                 bool durable);

}  // namespace

FileReadResult ReadWholeFile(const std::string& path, std::string& contents) {
  contents.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // ENOTDIR counts as missing: a path such as "a.txt/b" runs through a regular file and names
  // nothing.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileReadResult::Missing : FileReadResult::Failed;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // Bytes already read are dropped, so the caller never gets part of a file.
      contents.clear();
      return FileReadResult::Failed;
    }
    if (n == 0) break;
    contents.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return FileReadResult::Read;
}

bool WriteFileAtomically(const std::string& path, std::string_view contents, unsigned newFileMode,
                         FileFailure* failure) {
  return ReplaceFile(path, contents, newFileMode, failure, true);
}

bool ReplaceFileUnflushed(const std::string& path, std::string_view contents, unsigned newFileMode,
                          FileFailure* failure) {
  return ReplaceFile(path, contents, newFileMode, failure, false);
}

namespace {

bool ReplaceFile(const std::string& path, std::string_view contents, unsigned newFileMode, FileFailure* failure,
                 bool durable) {
  auto fail = [failure](int error) {
    if (failure) *failure = FileFailureOf(error);
    return false;
  };
  // Unique per process and call, so concurrent writers of one file never share a temporary file.
  static std::atomic<unsigned> counter{0};
  mode_t mode = static_cast<mode_t>(newFileMode);
  struct stat st {};
  // lstat, so a symbolic link at `path` lends no mode and gets newFileMode. The mask keeps the
  // setuid, setgid and sticky bits with the permission bits.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

  // For example "conf.json.tmp-4242-0" for the first call in process 4242.
  std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  // O_EXCL makes the call fail rather than write into a file that already has this name. Mode 0600
  // keeps the half-written temporary file private until fchmod.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno);
  bool ok = WriteAll(fd, contents) && ::fchmod(fd, mode) == 0 && (!durable || ::fsync(fd) == 0);
  int error = ok ? 0 : errno;
  // A close error can report a write that failed late, so it counts. When something failed
  // earlier, that first errno is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // A rename failure leaves the old file whole; only the temporary file is removed.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(error);
  }
  if (!durable) return true;
  // The rename itself must survive a crash too.
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened or flushed is ignored, because the rename has already happened.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace

}  // namespace platform
