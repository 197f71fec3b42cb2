/*
 * Turns an HTTP date in one of three textual forms into seconds since 1970 UTC. It splits the
 * trimmed text into fields, picks the form by the field count, and reads each field as a number or
 * month name. It then adds the time of day to a civil-date day count.
 */
#include "http/http_date.h"

#include <array>
#include <cctype>
#include <string>

#include "platform/text/ascii.h"

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so February's leap day ends the year; e.g. 1970-01-01 becomes year
  // 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::optional<unsigned> MonthNumber(std::string_view name) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Matches without regard to case, returning 1 for "Jan" through 12 for "Dec".
  for (unsigned i = 0; i < kMonths.size(); ++i)
    if (platform::text::EqualsNoCase(name, kMonths[i])) return i + 1;
  return std::nullopt;
}

// Splits on spaces, commas, dashes and colons.
std::array<std::string, 8> Fields(std::string_view text, size_t& count) {
  std::array<std::string, 8> fields;
  count = 0;
  std::string current;
  for (char c : text) {
    // Runs of separators yield no empty field, so asctime's double space before a one-digit day is
    // harmless; fields past the eighth are dropped.
    if (c == ' ' || c == ',' || c == '-' || c == ':') {
      if (!current.empty() && count < fields.size()) fields[count++] = current;
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty() && count < fields.size()) fields[count++] = current;
  return fields;
}

}  // namespace

std::optional<int64_t> ParseHttpDate(std::string_view text) {
  text = platform::text::TrimBlanks(text);
  size_t count = 0;
  std::array<std::string, 8> f = Fields(text, count);
  // "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"
  std::optional<int64_t> day, year, hour, minute, second;
  std::optional<unsigned> month;
  // Eight fields ending in GMT are IMF-fixdate or RFC 850, whose weekday in f[0] goes unchecked;
  // seven fields are asctime, with the month before the day and the year last.
  if (count == 8 && platform::text::EqualsNoCase(f[7], "GMT")) {
    day = platform::text::DigitsValue(f[1], 2);
    month = MonthNumber(f[2]);
    year = platform::text::DigitsValue(f[3], 4);
    hour = platform::text::DigitsValue(f[4], 2);
    minute = platform::text::DigitsValue(f[5], 2);
    second = platform::text::DigitsValue(f[6], 2);
    // A two-digit year below 70 falls in the 2000s: 94 becomes 1994, 69 becomes 2069.
    if (year && f[3].size() == 2) *year += *year < 70 ? 2000 : 1900;
  } else if (count == 7) {
    month = MonthNumber(f[1]);
    day = platform::text::DigitsValue(f[2], 2);
    hour = platform::text::DigitsValue(f[3], 2);
    minute = platform::text::DigitsValue(f[4], 2);
    second = platform::text::DigitsValue(f[5], 2);
    year = platform::text::DigitsValue(f[6], 4);
  }
  // The day is checked only against 1..31, not against its month; a second of 60 passes.
  if (!day || !month || !year || !hour || !minute || !second || *day < 1 || *day > 31 || *hour > 23 ||
      *minute > 59 || *second > 60)
    return std::nullopt;
  // E.g. 06 Nov 1994 08:49:37 is 9075 days, so 784080000 + 28800 + 2940 + 37 = 784111777.
  return DaysFromCivil(*year, *month, static_cast<unsigned>(*day)) * 86400 + *hour * 3600 + *minute * 60 + *second;
}
