#pragma once

#include <cstdint>
#include <functional>

namespace platform {

enum class CopyOutcome {
  Copied,       // all `size` bytes were copied
  ReadFailed,   // the source could not be read or ended early
  WriteFailed,  // the destination refused bytes (full disk, quota, I/O error)
  Stopped,      // stopRequested() said so between two pieces
};

// Copies `size` bytes from the current position of descriptor `from` to the current position of
// `to`, advancing both, without passing the bytes through this process where the system allows:
// extents are shared (FICLONERANGE) where the file system supports it and the offsets are
// block-aligned, then copy_file_range (which itself shares extents on some file systems), then
// sendfile, then read/write through one large buffer. `stopRequested` is asked between pieces.
CopyOutcome CopyBetweenDescriptors(int from, int to, uint64_t size, const std::function<bool()>& stopRequested);

}  // namespace platform
