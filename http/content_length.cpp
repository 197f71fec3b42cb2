/*
 * Reads HTTP size headers as non-negative 64-bit byte counts. ParseContentLength accepts only
 * decimal digits, with optional spaces or tabs around them. ParseContentRangeLength checks the
 * "bytes first-last/total" shape, passes each number through ParseContentLength, and returns the
 * total.
 */
#include "http/content_length.h"

#include <limits>

std::optional<int64_t> ParseContentRangeLength(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.substr(0, 6) != "bytes ") return std::nullopt;
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // The range itself must be digits, a dash, digits.
  const std::string_view range = text.substr(6, slash - 6);
  const size_t dash = range.find('-');
  if (dash == std::string_view::npos || !ParseContentLength(range.substr(0, dash)) ||
      !ParseContentLength(range.substr(dash + 1)))
    return std::nullopt;
  return ParseContentLength(text.substr(slash + 1));
}

std::optional<int64_t> ParseContentLength(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The check comes before the multiplication, so value never overflows. With value
    // 922337203685477580, digit 7 gives (kMax - 7) / 10 = 922337203685477580 and is taken,
    // reaching kMax; digit 8 gives 922337203685477579 and is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}
