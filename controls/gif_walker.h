#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Walks the block structure of a GIF stream without decoding pixels, and cuts each displayable
// frame out as a self-contained single-image GIF (the stream's header, screen descriptor and global
// colour table, the frame's blocks, a trailer). Every read is bounded by the data: a block that
// would end past it ends the walk.
class GifWalker {
 public:
  // What one cut frame carries besides its stream.
  struct Frame {
    std::vector<uint8_t> stream;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    uint32_t delay = 0;     // hundredths of a second, from the graphic control extension
    uint32_t disposal = 0;  // 0 to 7, from the graphic control extension
  };

  // Data that starts with "GIF"; the walker does not copy it, so it must outlive the walker.
  explicit GifWalker(std::span<const uint8_t> data);

  static bool IsGif(std::span<const uint8_t> data);

  // False when the data is too short to hold a logical screen descriptor.
  bool Valid() const { return valid_; }
  int ScreenWidth() const { return screenWidth_; }
  int ScreenHeight() const { return screenHeight_; }
  size_t GlobalColorTableSize() const { return gctSize_; }

  // The number of graphic blocks (optional control extension plus image or plain text) walked from
  // the first block until the walk fails or reaches the trailer.
  size_t CountGraphicBlocks();

  // Moves back to the first block.
  void Rewind();
  // The next frame, or nothing when the walk fails or ends.
  std::optional<Frame> CutNextFrame();

 private:
  enum class Kind { Application, Comment, GraphicControl, PlainText, Image, Trailer, Unknown };

  Kind KindAt(size_t offset) const;
  // The block's length in bytes, or nothing when it is unknown or runs past the data.
  std::optional<size_t> BlockLength(size_t offset, Kind kind) const;
  std::optional<size_t> SubBlocksLength(size_t offset) const;
  // Moves the read offset past the block at it, if the block fits in the data.
  bool Skip(Kind kind);
  uint16_t Read16(size_t offset) const;

  // Walks one graphic block; on success, the span it covered and the block kinds it met.
  struct Walked {
    size_t spanStart = 0;
    size_t spanEnd = 0;
    std::optional<size_t> controlAt;  // the control extension that starts the span
    size_t displayAt = 0;
    Kind display = Kind::Unknown;
  };
  std::optional<Walked> WalkGraphicBlock();

  std::span<const uint8_t> data_;
  bool valid_ = false;
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  size_t gctSize_ = 0;
  size_t offset_ = 0;
  // The last cut frame's rectangle: a plain-text frame, which has none of its own, keeps it.
  int lastLeft_ = 0;
  int lastTop_ = 0;
  int lastWidth_ = 0;
  int lastHeight_ = 0;
};
