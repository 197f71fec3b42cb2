#pragma once

#include <cstdint>

// More workers than this would only add connections; a larger count is taken as damage.
inline constexpr uint32_t kMaxSegmentCount = 64;

// One segment of the fresh split: bytes start..end inclusive, assigned = end - start + 1.
struct SegmentRange {
  int64_t start = 0;
  int64_t end = 0;
  uint64_t assigned = 0;
};

// Segment `index` of a file of `size` bytes cut into `count` equal segments, the last one taking
// the remainder. Needs 1 <= count <= size.
SegmentRange SplitSegment(uint64_t size, uint32_t count, uint32_t index);

// The segment count to use for a fresh download: the requested count, but never more segments than
// the file has bytes (no segment may be empty) nor more than kMaxSegmentCount, and at least 1.
uint32_t SegmentCountFor(uint64_t size, int32_t requested);

// A download whose whole file is digested while it arrives is cut into more pieces than segments,
// fetched in file order: the complete prefix then grows all along, so the digest has only the last
// few pieces left when the last byte is in. Never pieces smaller than this.
inline constexpr uint64_t kFileOrderPieceBytes = uint64_t{8} << 20;
// Pieces per segment at most: more would only add requests.
inline constexpr uint32_t kFileOrderPiecesPerSegment = 4;

// How many file-order pieces a file of `size` bytes fetched by `count` segments is cut into; `count`
// (the plain split) when the file is too small for more.
uint32_t FileOrderPieceCount(uint64_t size, uint32_t count);
// Piece `index` of `pieces` file-order pieces: from index * size / pieces, aligned down to `alignment`,
// to the next piece's start - 1 (the last one to the file's end). Needs pieces * alignment <= size
// and 1 <= pieces.
SegmentRange FileOrderPiece(uint64_t size, uint32_t pieces, uint32_t index, int64_t alignment);
