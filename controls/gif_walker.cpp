/*
 * Walks the blocks of a GIF held in memory, grouping each optional graphic control extension with
 * the image or plain-text block it governs, and cuts each group into a GIF of one frame. KindAt
 * names the block at a position, BlockLength sizes it and Skip moves the shared cursor offset_
 * past it. WalkGraphicBlock builds on these, and both CountGraphicBlocks and CutNextFrame use up
 * that cursor, so a Rewind is needed between them. A frame with no image descriptor of its own
 * keeps the last rectangle seen, starting from the screen size.
 */
#include "controls/gif_walker.h"

namespace {

constexpr size_t kScreenDescriptorEnd = 13;  // header (6) + logical screen descriptor (7)
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;

// Colour table bytes for a packed field whose bit 7 says a table follows and bits 0-2 give its size.
size_t ColorTableSize(uint8_t packed) {
  // Example: packed 0x82 has bit 7 set and size bits 2, giving 3 × 2^3 = 24 bytes.
  return (packed & 0x80) ? 3u * (size_t(1) << ((packed & 0x07) + 1)) : 0;
}

}  // namespace

GifWalker::GifWalker(std::span<const uint8_t> data) : data_(data) {
  // Data that is too short or lacks the signature leaves valid_ false, so every walk finds no
  // blocks.
  if (!IsGif(data) || data.size() < kScreenDescriptorEnd) return;
  valid_ = true;
  // Width and height are little-endian words at bytes 6 and 8; byte 10 is the screen descriptor's
  // packed field.
  screenWidth_ = Read16(6);
  screenHeight_ = Read16(8);
  gctSize_ = ColorTableSize(data[10]);
  lastWidth_ = screenWidth_;
  lastHeight_ = screenHeight_;
  Rewind();
}

bool GifWalker::IsGif(std::span<const uint8_t> data) {
  return data.size() >= 3 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F';
}

// The first block follows the header, the screen descriptor and any global colour table.
void GifWalker::Rewind() { offset_ = kScreenDescriptorEnd + gctSize_; }

uint16_t GifWalker::Read16(size_t offset) const {
  return uint16_t(data_[offset] | (data_[offset + 1] << 8));
}

GifWalker::Kind GifWalker::KindAt(size_t offset) const {
  if (offset >= data_.size()) return Kind::Unknown;
  switch (data_[offset]) {
    case kImageSeparator:
      return Kind::Image;
    case kTrailer:
      return Kind::Trailer;
    case kExtension:
      // An extension needs its label byte, so a lone 0x21 at the end is Unknown.
      if (offset + 1 >= data_.size()) return Kind::Unknown;
      switch (data_[offset + 1]) {
        case 0xFF: return Kind::Application;
        case 0xFE: return Kind::Comment;
        case 0xF9: return Kind::GraphicControl;
        case 0x01: return Kind::PlainText;
        default: return Kind::Unknown;
      }
    default:
      return Kind::Unknown;
  }
}

std::optional<size_t> GifWalker::SubBlocksLength(size_t offset) const {
  size_t at = offset;
  while (at < data_.size()) {
    size_t size = data_[at];
    at += 1 + size;
    // The zero size byte ends the chain and is counted. Example: sizes 3 then 0 from offset 10
    // move at to 14, then 15, giving 5.
    if (size == 0) return at - offset;
  }
  return std::nullopt;  // no closing zero inside the data
}

std::optional<size_t> GifWalker::BlockLength(size_t offset, Kind kind) const {
  auto fixedThenSubBlocks = [&](size_t fixed) -> std::optional<size_t> {
    auto sub = SubBlocksLength(offset + fixed);
    if (!sub) return std::nullopt;
    return fixed + *sub;
  };
  switch (kind) {
    // Fixed parts: an application block has introducer, label, size byte and 11 bytes; a comment
    // has only introducer and label; plain text has 15 bytes.
    case Kind::Application: return fixedThenSubBlocks(14);
    case Kind::Comment: return fixedThenSubBlocks(2);
    case Kind::GraphicControl: return 8;
    case Kind::PlainText: return fixedThenSubBlocks(15);
    case Kind::Image: {
      // Byte 9 holds the local table flag and must lie inside the data before it is read; the 11
      // are the descriptor and the LZW code size byte.
      if (offset + 9 >= data_.size()) return std::nullopt;
      return fixedThenSubBlocks(11 + ColorTableSize(data_[offset + 9]));
    }
    case Kind::Trailer: return 1;
    case Kind::Unknown: return std::nullopt;
  }
  return std::nullopt;
}

bool GifWalker::Skip(Kind kind) {
  auto length = BlockLength(offset_, kind);
  // A block that would run past the data stops the walk and leaves offset_ where it was.
  if (!length || *length == 0 || *length > data_.size() - offset_) return false;
  offset_ += *length;
  return true;
}

std::optional<GifWalker::Walked> GifWalker::WalkGraphicBlock() {
  if (!valid_) return std::nullopt;
  Kind kind = KindAt(offset_);
  // Application and comment blocks before a frame are passed over; a trailer or unknown byte ends
  // the walk.
  while (kind == Kind::Application || kind == Kind::Comment) {
    if (!Skip(kind)) return std::nullopt;
    kind = KindAt(offset_);
  }
  if (kind != Kind::GraphicControl && kind != Kind::Image && kind != Kind::PlainText) return std::nullopt;

  Walked walked;
  walked.spanStart = offset_;
  if (kind == Kind::GraphicControl) {
    walked.controlAt = offset_;
    if (!Skip(kind)) return std::nullopt;
    kind = KindAt(offset_);
    // Extra extensions between a control and its display block stay in the span, but the frame's
    // settings come from the first control.
    while (kind == Kind::Application || kind == Kind::Comment || kind == Kind::GraphicControl) {
      if (!Skip(kind)) return std::nullopt;
      kind = KindAt(offset_);
    }
    if (kind != Kind::Image && kind != Kind::PlainText) return std::nullopt;
  }
  walked.displayAt = offset_;
  walked.display = kind;
  if (!Skip(kind)) return std::nullopt;
  walked.spanEnd = offset_;
  return walked;
}

size_t GifWalker::CountGraphicBlocks() {
  Rewind();
  size_t count = 0;
  while (WalkGraphicBlock()) ++count;
  return count;
}

std::optional<GifWalker::Frame> GifWalker::CutNextFrame() {
  auto walked = WalkGraphicBlock();
  if (!walked) return std::nullopt;

  Frame frame;
  if (walked->controlAt) {
    size_t at = *walked->controlAt;  // the whole 8-byte extension lies inside the data (skipped above)
    // Disposal is bits 2 to 4 of the packed byte; the delay is the word after it.
    frame.disposal = (data_[at + 3] >> 2) & 0x07;
    frame.delay = Read16(at + 4);
  }
  if (walked->display == Kind::Image) {
    size_t at = walked->displayAt;  // at least 11 bytes long, so the descriptor is inside the data
    lastLeft_ = Read16(at + 1);
    lastTop_ = Read16(at + 3);
    lastWidth_ = Read16(at + 5);
    lastHeight_ = Read16(at + 7);
  }
  // A plain-text frame reuses the last image's rectangle, or the screen's before any image.
  frame.left = lastLeft_;
  frame.top = lastTop_;
  frame.width = lastWidth_;
  frame.height = lastHeight_;

  // Header and global table, then the span, then a trailer make each frame a GIF of its own.
  size_t headerSize = kScreenDescriptorEnd + gctSize_;
  frame.stream.reserve(headerSize + (walked->spanEnd - walked->spanStart) + 1);
  frame.stream.insert(frame.stream.end(), data_.begin(), data_.begin() + headerSize);
  frame.stream.insert(frame.stream.end(), data_.begin() + walked->spanStart, data_.begin() + walked->spanEnd);
  frame.stream.push_back(kTrailer);
  return frame;
}
