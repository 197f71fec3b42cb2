#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The texts of the download window's statistics lines and tray tooltip.

// "5.00 MB of 10.00 MB downloaded".
std::string StatisticsText(uint64_t downloaded, uint64_t total);
// "123.46 KB/Sec": the rate rounded to single precision first, as the window has always shown it.
std::string RateText(double rateKBps);
// Whole seconds left at the given rate, or nothing when no estimate can be made: no total yet, or a
// rate that is not at least one whole kilobyte per second (zero, negative, below 1, not a number).
std::optional<uint64_t> SecondsLeft(uint64_t rememberedTotal, uint64_t downloaded, double rateKBps);
// "0 min. and 51 sec. left".
std::string TimeLeftText(uint64_t secondsLeft);
// "Quorvel Downloading...42%", at most 127 characters.
std::string TrayTipText(int32_t percent);
