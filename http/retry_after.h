#pragma once

#include <chrono>
#include <optional>
#include <string_view>

// The wait a Retry-After header asks for, from `now`: delay-seconds, or an HTTP date (IMF-fixdate,
// the obsolete RFC 850 form and asctime form). A date in the past is no wait; text that is neither
// is none.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view text,
                                                    std::chrono::system_clock::time_point now);
