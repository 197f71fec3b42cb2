#include "http/retry_after.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "http/http_date.h"
#include "platform/text/ascii.h"

namespace {

std::optional<int64_t> Number(const std::string& text, size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view text,
                                                    std::chrono::system_clock::time_point now) {
  text = platform::text::TrimBlanks(text);
  if (std::optional<int64_t> seconds = Number(std::string(text), 12)) return std::chrono::seconds(*seconds);
  const std::optional<int64_t> at = ParseHttpDate(text);
  if (!at) return std::nullopt;
  const int64_t nowSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return std::chrono::seconds(*at > nowSeconds ? *at - nowSeconds : 0);
}
