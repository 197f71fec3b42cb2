/*
 * Wraps a write-only descriptor obtained from OpenOrCreate, which also takes an exclusive
 * non-blocking flock, or from CreateNew, which requires the path to be free. Each operation
 * records its cause through Fail in lastFailure_, so callers check the returned bool or count and
 * then read LastFailure. Writes may be capped by a shared SpaceAllowance, and CopyFrom hands the
 * copy to CopyBetweenDescriptors.
 */
#include "platform/fs/writable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

std::optional<WritableFile> WritableFile::OpenOrCreate(const std::string& path, FileFailure* failure) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (failure) *failure = FileFailureOf(errno);
    return std::nullopt;
  }
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting; the lock
  // is released when the descriptor is closed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (failure) {
      *failure = error == EWOULDBLOCK ? FileFailure{"held by another writer", false} : FileFailureOf(error);
    }
    return std::nullopt;
  }
  return WritableFile(fd);
}

std::optional<WritableFile> WritableFile::CreateNew(const std::string& path, unsigned mode, FileFailure* failure) {
  // O_EXCL with O_CREAT fails with EEXIST when anything is at the path, even a dangling symbolic
  // link.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    if (failure) *failure = FileFailureOf(errno);
    return std::nullopt;
  }
  return WritableFile(fd);
}

// Always returns false, so callers can return Fail(...) directly.
bool WritableFile::Fail(int error) {
  lastFailure_ = FileFailureOf(error);
  return false;
}

WritableFile::WritableFile(WritableFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lastFailure_(std::move(other.lastFailure_)),
      allowance_(std::move(other.allowance_)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    lastFailure_ = std::move(other.lastFailure_);
    allowance_ = std::move(other.allowance_);
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool WritableFile::Seek(uint64_t offset) {
  if (fd_ < 0) return Fail(EBADF);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset)) return true;
  return Fail(errno);
}

size_t WritableFile::Write(const void* data, size_t size) {
  if (fd_ < 0) {
    Fail(EBADF);
    return 0;
  }
  const size_t allowed = allowance_ ? static_cast<size_t>(allowance_->Take(size)) : size;
  size_t done = 0;
  while (done < allowed) {
    ssize_t n = ::write(fd_, static_cast<const char*>(data) + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(errno);
    if (n == 0) Fail(ENOSPC);  // a regular file takes no bytes only when there is no room
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Only when every allowed byte went out, so an error already recorded by the loop keeps its own
  // reason.
  if (done == allowed && allowed < size) Fail(ENOSPC);
  return done;
}

bool WritableFile::Flush() {
  if (fd_ < 0) return Fail(EBADF);
  return ::fdatasync(fd_) == 0 || Fail(errno);
}

CopyOutcome WritableFile::CopyFrom(const std::string& sourcePath, uint64_t size,
                                   const std::function<bool()>& stopRequested) {
  if (fd_ < 0) {
    Fail(EBADF);
    return CopyOutcome::WriteFailed;
  }
  const int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return CopyOutcome::ReadFailed;
  const CopyOutcome outcome = CopyBetweenDescriptors(source, fd_, size, stopRequested);
  // Only write failures are recorded; a source that cannot be opened or read leaves lastFailure_
  // unchanged.
  if (outcome == CopyOutcome::WriteFailed) Fail(errno);
  ::close(source);
  return outcome;
}

bool WritableFile::Sync() {
  if (fd_ < 0) return Fail(EBADF);
  return ::fsync(fd_) == 0 || Fail(errno);
}

bool WritableFile::Close() {
  if (fd_ < 0) return Fail(EBADF);
  // fd_ is set to -1 before the result is known, so the destructor never closes the descriptor
  // again, even after a failed close.
  return ::close(std::exchange(fd_, -1)) == 0 || Fail(errno);
}

}  // namespace platform
