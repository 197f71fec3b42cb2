#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Seconds since 1970-01-01 UTC of an HTTP date: IMF-fixdate, the obsolete RFC 850 form or the
// asctime form; none for text that is none of them.
std::optional<int64_t> ParseHttpDate(std::string_view text);
