#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Builders for hand-made GIF streams in tests. The image data is real LZW (a clear code before
// every second pixel keeps the code size at three bits), so the streams also decode.
namespace gif_test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, int v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t((v >> 8) & 0xFF));
}

// Colour table of 2^(exp+1) entries: red, green, blue, white, then black.
inline Bytes ColorTable(int exp) {
  Bytes t;
  const uint8_t first[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int i = 0; i < (1 << (exp + 1)); ++i)
    for (int c = 0; c < 3; ++c) t.push_back(i < 4 ? first[i][c] : 0);
  return t;
}

// "GIF89a", the logical screen descriptor and, with gctExp >= 0, a global colour table.
inline Bytes Header(int width, int height, int gctExp) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(b, width);
  Put16(b, height);
  b.push_back(gctExp >= 0 ? uint8_t(0x80 | gctExp) : 0);
  b.push_back(0);
  b.push_back(0);
  if (gctExp >= 0) {
    Bytes t = ColorTable(gctExp);
    b.insert(b.end(), t.begin(), t.end());
  }
  return b;
}

inline Bytes Control(int delay, int disposal, int transparentIndex = -1) {
  Bytes b = {0x21, 0xF9, 0x04, uint8_t((disposal & 7) << 2 | (transparentIndex >= 0 ? 1 : 0))};
  Put16(b, delay);
  b.push_back(uint8_t(transparentIndex >= 0 ? transparentIndex : 0));
  b.push_back(0);
  return b;
}

inline Bytes Comment(const std::string& text) {
  Bytes b = {0x21, 0xFE, uint8_t(text.size())};
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return b;
}

inline Bytes Application() {
  Bytes b = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  return b;
}

inline Bytes Trailer() { return {0x3B}; }

// An image descriptor with every pixel of colour `index`, optionally with a local colour table.
inline Bytes Image(int left, int top, int width, int height, int lctExp = -1, int index = 1) {
  Bytes b = {0x2C};
  Put16(b, left);
  Put16(b, top);
  Put16(b, width);
  Put16(b, height);
  b.push_back(lctExp >= 0 ? uint8_t(0x80 | lctExp) : 0);
  if (lctExp >= 0) {
    Bytes t = ColorTable(lctExp);
    b.insert(b.end(), t.begin(), t.end());
  }
  b.push_back(2);  // LZW minimum code size: codes of 3 bits, clear = 4, end = 5

  Bytes packed;
  uint32_t acc = 0;
  int bits = 0;
  auto code = [&](uint32_t c) {
    acc |= c << bits;
    bits += 3;
    while (bits >= 8) {
      packed.push_back(uint8_t(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  long pixels = long(width) * height;
  for (long i = 0; i < pixels; ++i) {
    if (i % 2 == 0) code(4);
    code(uint32_t(index & 3));
  }
  code(5);
  if (bits > 0) packed.push_back(uint8_t(acc & 0xFF));

  for (size_t at = 0; at < packed.size(); at += 255) {
    size_t n = std::min<size_t>(255, packed.size() - at);
    b.push_back(uint8_t(n));
    b.insert(b.end(), packed.begin() + long(at), packed.begin() + long(at + n));
  }
  b.push_back(0);
  return b;
}

}  // namespace gif_test
