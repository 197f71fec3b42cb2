#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts are UTF-8; capacities count characters, terminator included, as the stored formats do.

// Number of characters (code points) in a UTF-8 text.
size_t CharCount(std::string_view text);
// True when the text fits a buffer of `capacity` characters including its terminator.
inline bool FitsCapacity(std::string_view text, size_t capacity) {
  return capacity > 0 && CharCount(text) < capacity;
}
// The text cut to fit `capacity` characters including the terminator, at a character boundary.
std::string CopyBounded(std::string_view text, size_t capacity);
