#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A server's Content-Length text as a file size: plain decimal digits (surrounding blanks allowed)
// up to 2^63 - 1. None for an empty, non-numeric, negative or larger value.
std::optional<int64_t> ParseContentLength(std::string_view text);

// The complete length of a Content-Range text "bytes <first>-<last>/<length>", with the same limits;
// none for any other form (an unknown length "*" included).
std::optional<int64_t> ParseContentRangeLength(std::string_view text);
