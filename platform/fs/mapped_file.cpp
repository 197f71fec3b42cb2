/*
 * Maps a whole regular file read-only and privately, then hands out its bytes as a span. Open does
 * the opening, checking and mapping. The move operations and the destructor keep a single owner
 * for each mapping, so it is unmapped once. An empty file gives an object with no mapping, whose
 * Bytes() is an empty span.
 */
#include "platform/fs/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

std::optional<MappedFile> MappedFile::Open(const std::string& path, FileFailure* failure) {
  auto fail = [failure](int error) -> std::optional<MappedFile> {
    if (failure) *failure = FileFailureOf(error);
    return std::nullopt;
  };
  // O_NOFOLLOW makes open fail when the last part of the path is a symbolic link; that is how
  // links are refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(EINVAL);
  }
  const size_t size = static_cast<size_t>(info.st_size);
  // mmap rejects a zero length, so an empty file returns an unmapped object instead of failing.
  if (size == 0) {
    ::close(fd);
    return MappedFile(nullptr, 0);
  }
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // Saved before close, which could overwrite errno.
  const int mapError = errno;
  // The mapping keeps the file; the descriptor is no longer needed.
  ::close(fd);
  if (data == MAP_FAILED) return fail(mapError);
  // Read once from start to end: the kernel reads ahead and drops pages behind.
  ::madvise(data, size, MADV_SEQUENTIAL);
  return MappedFile(static_cast<const uint8_t*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { Unmap(); }

void MappedFile::Unmap() {
  if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
