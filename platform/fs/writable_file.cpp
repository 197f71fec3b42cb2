#include "platform/fs/writable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

std::optional<WritableFile> WritableFile::OpenOrCreate(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return WritableFile(fd);
}

std::optional<WritableFile> WritableFile::CreateNew(const std::string& path, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return std::nullopt;
  return WritableFile(fd);
}

WritableFile::WritableFile(WritableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WritableFile::~WritableFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool WritableFile::Seek(uint64_t offset) {
  return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

size_t WritableFile::Write(const void* data, size_t size) {
  size_t done = 0;
  while (fd_ >= 0 && done < size) {
    ssize_t n = ::write(fd_, static_cast<const char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool WritableFile::Flush() { return fd_ >= 0 && ::fdatasync(fd_) == 0; }

CopyOutcome WritableFile::CopyFrom(const std::string& sourcePath, uint64_t size,
                                   const std::function<bool()>& stopRequested) {
  if (fd_ < 0) return CopyOutcome::WriteFailed;
  const int source = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return CopyOutcome::ReadFailed;
  const CopyOutcome outcome = CopyBetweenDescriptors(source, fd_, size, stopRequested);
  ::close(source);
  return outcome;
}

bool WritableFile::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool WritableFile::Close() {
  if (fd_ < 0) return false;
  return ::close(std::exchange(fd_, -1)) == 0;
}

}  // namespace platform
