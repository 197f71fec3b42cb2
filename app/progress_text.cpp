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

std::string StatisticsText(uint64_t downloaded, uint64_t total) {
  return Format("%0.2f MB of %0.2f MB downloaded", double(downloaded) * kBytesPerMB, double(total) * kBytesPerMB);
}

std::string RateText(double rateKBps) {
  return Format("%0.2f KB/Sec", double(float(rateKBps)));
}

std::optional<uint64_t> SecondsLeft(uint64_t rememberedTotal, uint64_t downloaded, double rateKBps) {
  if (rememberedTotal == 0 || !(rateKBps > 0.0)) return std::nullopt;
  // A rate below one kilobyte per second has no whole part to divide by.
  if (rateKBps < 1.0) return std::nullopt;
  // 2^64 and above do not convert: the largest whole rate stands for them.
  const uint64_t wholeRate =
      rateKBps >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(rateKBps);
  // More bytes than the remembered total (the file grew on the server since the first report) means
  // nothing is left of what we know about, not four gigabytes.
  const uint64_t kilobytesLeft = downloaded >= rememberedTotal ? 0 : (rememberedTotal - downloaded) >> 10;
  return kilobytesLeft / wholeRate;
}

std::string TimeLeftText(uint64_t secondsLeft) {
  return Format("%llu min. and %llu sec. left", static_cast<unsigned long long>(secondsLeft / 60),
                static_cast<unsigned long long>(secondsLeft % 60));
}

std::string TrayTipText(int32_t percent) {
  return CopyBounded(Format("%s%d%s", kTrayTip, int(percent), "%"), kTrayTipCapacity);
}
