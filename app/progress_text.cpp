#include "app/progress_text.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "support/text_limits.h"

namespace {

constexpr double kBytesPerMB = 1.0 / 1048576.0;
constexpr const char* kTrayTip = "Quorvel Downloading...";
constexpr size_t kTrayTipCapacity = 128;

template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[256];
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n < 0) return {};
  return std::string(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1));
}

}  // namespace

std::string StatisticsText(uint32_t downloaded, uint32_t total) {
  return Format("%0.2f MB of %0.2f MB downloaded", double(downloaded) * kBytesPerMB, double(total) * kBytesPerMB);
}

std::string RateText(double rateKBps) {
  return Format("%0.2f KB/Sec", double(float(rateKBps)));
}

std::optional<uint32_t> SecondsLeft(uint32_t rememberedTotal, uint32_t downloaded, double rateKBps) {
  if (rememberedTotal == 0 || !(rateKBps > 0.0)) return std::nullopt;
  // A rate below one kilobyte per second has no whole part to divide by.
  if (rateKBps < 1.0) return std::nullopt;
  uint32_t wholeRate = rateKBps >= 4294967295.0 ? std::numeric_limits<uint32_t>::max() : uint32_t(rateKBps);
  // More bytes than the remembered total (the file grew on the server since the first report) means
  // nothing is left of what we know about, not four gigabytes.
  uint32_t kilobytesLeft = downloaded >= rememberedTotal ? 0 : (rememberedTotal - downloaded) >> 10;
  return kilobytesLeft / wholeRate;
}

std::string TimeLeftText(uint32_t secondsLeft) {
  return Format("%d min. and %d sec. left", int(secondsLeft / 60), int(secondsLeft % 60));
}

std::string TrayTipText(int32_t percent) {
  return CopyBounded(Format("%s%d%s", kTrayTip, int(percent), "%"), kTrayTipCapacity);
}
