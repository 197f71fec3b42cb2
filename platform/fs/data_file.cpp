/*
 * Holds one exclusively locked file for positioned reads and writes from several threads, with an
 * optional shared SpaceAllowance. ReserveSize draws bytes from the allowance up to the reserved
 * size and preallocates the blocks. WriteAt draws only for bytes beyond that reservation. Open
 * takes a non-blocking flock, so a second Open of the same file fails while this descriptor holds
 * the lock. Identity and FileIdentityAt render the same fields in the same form, so their strings
 * can be compared.
 */
#include "platform/fs/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace platform {

namespace {

// Bytes the file system could still give this file; none when it cannot say.
std::optional<uint64_t> FreeBytesOf(int fd) {
  struct statvfs info {};
  if (::fstatvfs(fd, &info) != 0) return std::nullopt;
  // For example, 1000 available blocks of 4096 bytes give 4096000.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::string IdentityOf(const struct stat& info) {
  // Fields are joined by ':' with nanoseconds after '.', for example "66306:1234:4096:12.500".
  return std::to_string(static_cast<unsigned long long>(info.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(info.st_ino)) + ":" +
         std::to_string(static_cast<long long>(info.st_size)) + ":" + std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) +
         "." + std::to_string(static_cast<long long>(info.st_mtim.tv_nsec));
}

uint64_t AllocatedBytesOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return 0;
  // st_blocks counts 512-byte units whatever the file system's block size.
  return static_cast<uint64_t>(info.st_blocks) * 512;
}

}  // namespace

std::optional<DataFile> DataFile::Open(const std::string& path, FileFailure* failure) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (failure) *failure = FileFailureOf(errno);
    return std::nullopt;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    // EWOULDBLOCK means another open of the file holds the lock; diskFull and lasting stay false.
    if (failure) *failure = error == EWOULDBLOCK ? FileFailure{"held by another writer", false} : FileFailureOf(error);
    return std::nullopt;
  }
  return DataFile(fd, path);
}

DataFile::DataFile(DataFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      allowance_(std::move(other.allowance_)),
      reserved_(other.reserved_) {}

DataFile& DataFile::operator=(DataFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    allowance_ = std::move(other.allowance_);
    reserved_ = other.reserved_;
  }
  return *this;
}

DataFile::~DataFile() {
  if (fd_ >= 0) ::close(fd_);
}

DataFile::Reserve DataFile::ReserveSize(uint64_t size, uint64_t& missing, FileFailure* failure) {
  missing = 0;
  const std::optional<uint64_t> before = Size();
  // The size before the reservation is kept so that a failed allocation can shrink the file back
  // to it.
  if (fd_ < 0 || !before) {
    if (failure) *failure = FileFailureOf(EBADF);
    return Reserve::Failed;
  }
  // Only growth beyond what was already drawn is taken. With reserved_ 100 and size 150, 50 is
  // wanted; if the allowance grants 30, those 30 go back and missing is 20.
  if (allowance_ && size > reserved_) {
    const uint64_t wanted = size - reserved_;
    const uint64_t granted = allowance_->Take(wanted);
    if (granted < wanted) {
      allowance_->Give(granted);
      missing = wanted - granted;
      if (failure) *failure = FileFailureOf(ENOSPC);
      return Reserve::NoSpace;
    }
    // Set before fallocate so that the failure path below can return the whole draw.
    reserved_ = size;
  }
  // Mode 0 allocates every block from 0 to `size` and extends the file, but never shrinks it.
  if (::fallocate(fd_, 0, 0, static_cast<off_t>(size)) == 0) return Reserve::Reserved;
  const int error = errno;
  // When the file system cannot allocate ahead, the file is only lengthened if it is shorter than
  // `size`, never cut.
  if (error == EOPNOTSUPP || error == ENOSYS) {
    // A file system that cannot allocate ahead still gets the size: every segment then writes
    // into a hole of its own.
    if (*before < size && ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      if (failure) *failure = FileFailureOf(errno);
      return Reserve::Failed;
    }
    return Reserve::Sparse;
  }
  if (error == ENOSPC || error == EDQUOT) {
    // What a failed allocation took is given back: the earlier size, and blocks past it, go.
    const uint64_t allocated = AllocatedBytesOf(fd_);
    if (::ftruncate(fd_, static_cast<off_t>(*before)) != 0) {
      // The file keeps what it got; the amount missing is still what the disk lacks.
    }
    // The smaller of the two counts, so blocks the truncate freed are not counted as still held.
    const uint64_t held = std::min(AllocatedBytesOf(fd_), allocated);
    const uint64_t free = FreeBytesOf(fd_).value_or(0);
    // For example, size 1000 with 200 held and 500 free gives 300 missing. When held plus free
    // already cover `size`, it reports 1 so that the shortfall is never zero.
    missing = size > held + free ? size - held - free : 1;
  }
  // On a failure after a draw, everything drawn goes back and reserved_ drops to 0. After 100 and
  // then 150, that returns 150.
  if (allowance_ && reserved_ == size) {
    allowance_->Give(size);
    reserved_ = 0;
  }
  if (failure) *failure = FileFailureOf(error);
  return error == ENOSPC || error == EDQUOT ? Reserve::NoSpace : Reserve::Failed;
}

size_t DataFile::WriteAt(uint64_t offset, const void* data, size_t size, FileFailure* failure) {
  if (fd_ < 0) {
    if (failure) *failure = FileFailureOf(EBADF);
    return 0;
  }
  size_t allowed = size;
  // For example, with reserved_ 100, offset 80 and size 50, 20 bytes are inside the reservation
  // and 30 are asked for. A grant of 10 limits the write to 30 bytes.
  if (allowance_ && offset + size > reserved_) {
    // Only bytes past the reservation are new room on the disk.
    const uint64_t inside = offset < reserved_ ? reserved_ - offset : 0;
    allowed = static_cast<size_t>(inside + allowance_->Take(size - inside));
  }
  size_t done = 0;
  while (done < allowed) {
    const ssize_t n = ::pwrite(fd_, static_cast<const char*>(data) + done, allowed - done,
                               static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A regular file takes no bytes only when there is no room.
      if (failure) *failure = FileFailureOf(n < 0 ? errno : ENOSPC);
      return done;
    }
    done += static_cast<size_t>(n);
  }
  // The write itself succeeded; the allowance cut it short, so it is reported as no space.
  if (allowed < size && failure) *failure = FileFailureOf(ENOSPC);
  return done;
}

size_t DataFile::ReadAt(uint64_t offset, void* data, size_t size) const {
  size_t done = 0;
  // A closed file reads nothing and returns 0.
  while (fd_ >= 0 && done < size) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file. Any error other than EINTR ends the read with the count so far.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

bool DataFile::Flush(FileFailure* failure) {
  // fdatasync flushes the data and the size needed to read it back.
  if (fd_ >= 0 && ::fdatasync(fd_) == 0) return true;
  if (failure) *failure = FileFailureOf(fd_ < 0 ? EBADF : errno);
  return false;
}

bool DataFile::StillAtPath() const {
  struct stat open {};
  struct stat named {};
  // lstat, so a symbolic link placed at the path counts as a different file.
  return fd_ >= 0 && ::fstat(fd_, &open) == 0 && ::lstat(path_.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

bool DataFile::SetMode(unsigned mode, FileFailure* failure) {
  if (fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(mode)) == 0) return true;
  if (failure) *failure = FileFailureOf(fd_ < 0 ? EBADF : errno);
  return false;
}

std::string DataFile::Identity() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return {};
  return IdentityOf(info);
}

std::string FileIdentityAt(const std::string& path) {
  struct stat info {};
  // lstat and S_ISREG give empty for a link, a folder or anything else that is not a regular file.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return IdentityOf(info);
}

std::optional<uint64_t> DataFile::Size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

CopyOutcome DataFile::CopyIn(const std::string& sourcePath, uint64_t size, uint64_t offset,
                             const std::function<bool()>& stopRequested, FileFailure* failure) {
  // O_NOFOLLOW makes a symbolic link at the source a read failure.
  const int source = ::open(sourcePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (source < 0) return CopyOutcome::ReadFailed;
  // A descriptor of its own: the shared one's position is left alone.
  const int target = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  CopyOutcome outcome = CopyOutcome::WriteFailed;
  if (target < 0) {
    if (failure) *failure = FileFailureOf(errno);
  } else if (::lseek(target, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
    if (failure) *failure = FileFailureOf(errno);
  } else {
    outcome = CopyBetweenDescriptors(source, target, size, stopRequested);
    if (outcome == CopyOutcome::WriteFailed && failure) *failure = FileFailureOf(errno);
  }
  // Both descriptors are closed on every path; the shared fd_ is untouched.
  if (target >= 0) ::close(target);
  ::close(source);
  return outcome;
}

}  // namespace platform
