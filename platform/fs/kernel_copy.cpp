#include "platform/fs/kernel_copy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace platform {
namespace {

// Large enough that the system-call cost vanishes, small enough that a stop is seen within a
// fraction of a second even on a slow disk.
constexpr uint64_t kPieceSize = 32u << 20;
constexpr size_t kBufferSize = 1u << 20;

bool IsWriteError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO; }

// The kernel cannot do this copy this way (old kernel, other file system, special file): try the
// next way. Anything else is a real failure.
bool IsUnsupported(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EBADF || error == ETXTBSY;
}

// Shares the block-aligned head of the range when source and destination sit on a file system that
// clones extents; the number of bytes cloned (0 when nothing was).
uint64_t CloneAlignedHead(int from, int to, uint64_t size) {
#ifdef FICLONERANGE
  struct stat fromStat {};
  struct stat toStat {};
  if (::fstat(from, &fromStat) != 0 || ::fstat(to, &toStat) != 0) return 0;
  if (!S_ISREG(fromStat.st_mode) || !S_ISREG(toStat.st_mode) || fromStat.st_dev != toStat.st_dev) return 0;
  const uint64_t block = static_cast<uint64_t>(std::max<blksize_t>(toStat.st_blksize, 1));
  const off_t fromAt = ::lseek(from, 0, SEEK_CUR);
  const off_t toAt = ::lseek(to, 0, SEEK_CUR);
  if (fromAt < 0 || toAt < 0) return 0;
  if (static_cast<uint64_t>(fromAt) % block != 0 || static_cast<uint64_t>(toAt) % block != 0) return 0;
  const uint64_t length = size / block * block;
  if (length == 0) return 0;
  file_clone_range range{};
  range.src_fd = from;
  range.src_offset = static_cast<uint64_t>(fromAt);
  range.src_length = length;
  range.dest_offset = static_cast<uint64_t>(toAt);
  if (::ioctl(to, FICLONERANGE, &range) != 0) return 0;
  // The clone does not move the positions.
  if (::lseek(from, fromAt + static_cast<off_t>(length), SEEK_SET) < 0 ||
      ::lseek(to, toAt + static_cast<off_t>(length), SEEK_SET) < 0)
    return 0;
  return length;
#else
  (void)from;
  (void)to;
  (void)size;
  return 0;
#endif
}

enum class Way { CopyFileRange, SendFile, ReadWrite };

CopyOutcome ReadWritePiece(int from, int to, uint64_t piece, char* buffer, uint64_t& moved) {
  moved = 0;
  while (moved < piece) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, piece - moved));
    const ssize_t got = ::read(from, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return CopyOutcome::ReadFailed;
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = ::write(to, buffer + written, static_cast<size_t>(got - written));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) errno = ENOSPC;  // a regular file takes no bytes only when there is no room
      if (n <= 0) return CopyOutcome::WriteFailed;
      written += n;
    }
    moved += static_cast<uint64_t>(got);
  }
  return CopyOutcome::Copied;
}

}  // namespace

CopyOutcome CopyBetweenDescriptors(int from, int to, uint64_t size, const std::function<bool()>& stopRequested) {
  if (stopRequested && stopRequested()) return CopyOutcome::Stopped;
  uint64_t done = CloneAlignedHead(from, to, size);
  Way way = Way::CopyFileRange;
  std::unique_ptr<char[]> buffer;
  while (done < size) {
    if (stopRequested && stopRequested()) return CopyOutcome::Stopped;
    const uint64_t piece = std::min(kPieceSize, size - done);
    if (way == Way::ReadWrite) {
      if (!buffer) buffer = std::make_unique<char[]>(kBufferSize);
      uint64_t moved = 0;
      const CopyOutcome outcome = ReadWritePiece(from, to, piece, buffer.get(), moved);
      if (outcome != CopyOutcome::Copied) return outcome;
      done += moved;
      continue;
    }
    const ssize_t n = way == Way::CopyFileRange
                          ? ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(piece), 0)
                          : ::sendfile(to, from, nullptr, static_cast<size_t>(piece));
    if (n > 0) {
      done += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return CopyOutcome::ReadFailed;  // the source ended before `size`
    const int error = errno;
    if (error == EINTR || error == EAGAIN) continue;
    if (IsWriteError(error)) return CopyOutcome::WriteFailed;
    if (!IsUnsupported(error)) return CopyOutcome::ReadFailed;
    // Both positions are where the failed call found them: the next way carries on from there.
    way = way == Way::CopyFileRange ? Way::SendFile : Way::ReadWrite;
  }
  return CopyOutcome::Copied;
}

}  // namespace platform
