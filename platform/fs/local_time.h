#pragma once

namespace platform {

struct LocalTime {
  int year = 0;  // e.g. 2026
  int month = 0; // 1..12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local clock, in the user's time zone.
LocalTime Now();

}  // namespace platform
