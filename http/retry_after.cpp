/*
 * Turns a Retry-After text into a wait. It tries delay-seconds first and an HTTP date second, and
 * measures a date against the given now in whole seconds.
 */
#include "http/retry_after.h"

#include <cstdint>
#include <string>

#include "http/http_date.h"
#include "platform/text/ascii.h"

std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view text,
                                                    std::chrono::system_clock::time_point now) {
  text = platform::text::TrimBlanks(text);
  if (std::optional<int64_t> seconds = platform::text::DigitsValue(text, 12)) return std::chrono::seconds(*seconds);
  const std::optional<int64_t> at = ParseHttpDate(text);
  if (!at) return std::nullopt;
  const int64_t nowSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // A date at or before now gives zero, never a negative wait.
  return std::chrono::seconds(*at > nowSeconds ? *at - nowSeconds : 0);
}
