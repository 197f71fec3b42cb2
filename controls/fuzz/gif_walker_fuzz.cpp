// libFuzzer target: the GIF block walker over arbitrary bytes. The input is copied into a buffer of
// exactly its size, so any read past the data is caught by the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "controls/gif_walker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  GifWalker walker(bytes);
  size_t count = walker.CountGraphicBlocks();
  walker.Rewind();
  size_t cut = 0;
  while (auto frame = walker.CutNextFrame()) {
    ++cut;
    // A frame stream is the header, a span of the input and a trailer: never longer than input + 1.
    if (frame->stream.size() > size + 1 || frame->stream.back() != 0x3B) std::abort();
    if (frame->disposal > 7) std::abort();
  }
  if (cut != count) std::abort();
  return 0;
}
