/*
 * Computes byte ranges for a download: equal segments with the remainder in the last, a segment
 * count bounded by the file size and kMaxSegmentCount, and file-order pieces whose starts are
 * aligned down.
 */
#include "engine/segment_split.h"

#include <algorithm>

SegmentRange SplitSegment(uint64_t size, uint32_t count, uint32_t index) {
  // Example: 10 bytes in 4 segments gives q = 2, so segments 0..2 take 2 bytes each and segment 3
  // runs 6..9 with 4.
  const uint64_t q = size / count;
  SegmentRange range;
  range.start = static_cast<int64_t>(q * index);
  if (index + 1 < count) {
    range.end = static_cast<int64_t>(q * (index + 1) - 1);
    range.assigned = q;
  } else {
    range.end = static_cast<int64_t>(size - 1);
    range.assigned = size - q * (count - 1);
  }
  return range;
}

uint32_t SegmentCountFor(uint64_t size, int32_t requested) {
  uint32_t count = requested < 1 ? 1 : static_cast<uint32_t>(requested);
  if (count > kMaxSegmentCount) count = kMaxSegmentCount;
  // Keeps every segment at least one byte; a size of 0 gives 0 here, raised to 1 below.
  if (count > size) count = static_cast<uint32_t>(size);
  return count < 1 ? 1 : count;
}

uint32_t FileOrderPieceCount(uint64_t size, uint32_t count) {
  if (count <= 1) return count;  // one connection fetches in file order anyway
  const uint64_t bySize = size / kFileOrderPieceBytes;
  // Example: 40 MiB with 4 segments gives bySize 5, and min(16, 5) = 5 pieces; at 40 MiB - 1,
  // bySize 4 is not above count, so the plain 4 is used.
  const uint64_t pieces = std::min<uint64_t>(uint64_t{kFileOrderPiecesPerSegment} * count, bySize);
  return pieces <= count ? count : static_cast<uint32_t>(pieces);
}

namespace {

// index * size / pieces without overflow for any 64-bit size.
int64_t FileOrderStart(uint64_t size, uint32_t pieces, uint32_t index, int64_t alignment) {
  // Example: size 10, 3 pieces, index 2 gives 3 * 2 + 1 * 2 / 3 = 6, the same as 20 / 3.
  const uint64_t at = size / pieces * index + size % pieces * index / pieces;
  return static_cast<int64_t>(at) / alignment * alignment;
}

}  // namespace

SegmentRange FileOrderPiece(uint64_t size, uint32_t pieces, uint32_t index, int64_t alignment) {
  SegmentRange range;
  range.start = FileOrderStart(size, pieces, index, alignment);
  // Each end is the next piece's aligned start minus one, so the pieces leave no gap and no
  // overlap.
  range.end =
      index + 1 < pieces ? FileOrderStart(size, pieces, index + 1, alignment) - 1 : static_cast<int64_t>(size - 1);
  range.assigned = static_cast<uint64_t>(range.end - range.start + 1);
  return range;
}
