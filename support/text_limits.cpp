/*
 * Counts and cuts UTF-8 text by code points, where every byte not of the form 10xxxxxx starts a
 * character.
 */
#include "support/text_limits.h"

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

size_t CharCount(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if (!IsContinuation(c)) ++n;
  return n;
}

std::string CopyBounded(std::string_view text, size_t capacity) {
  if (capacity == 0) return {};
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuation(static_cast<unsigned char>(text[i]))) continue;
    // Cuts before the lead byte that would take the terminator's slot: capacity 3 on "été" keeps
    // "ét".
    if (chars == capacity - 1) return std::string(text.substr(0, i));
    ++chars;
  }
  return std::string(text);
}
