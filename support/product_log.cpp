#include "support/product_log.h"

#include <cstdio>
#include <optional>

#include "platform/fs/append_file.h"
#include "platform/fs/local_time.h"
#include "support/install_path.h"

namespace {

constexpr const char* kProductLogName = "Log/VintrelLog32.txt";

std::string TwoDigits(int a, int b, int c, char sep) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", a % 100, sep, b % 100, sep, c % 100);
  return buf;
}

// Each "%s" takes the next argument (an absent one reads as empty), "%%" is a percent sign, and any
// other character is copied as it stands, so caller texts can never be read as conversions.
std::string Substitute(const char* format, const char* arg1, const char* arg2) {
  const char* args[2] = {arg1 ? arg1 : arg2, arg1 ? arg2 : nullptr};
  size_t next = 0;
  std::string out;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next < 2 && args[next]) out += args[next];
      ++next;
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::string LogStamp() {
  platform::LocalTime t = platform::Now();
  return TwoDigits(t.month, t.day, t.year, '/') + " " + TwoDigits(t.hour, t.minute, t.second, ':');
}

void WriteProductLog(const char* format, const char* arg1, const char* arg2, bool timeStamp) {
  try {
    static const std::string path = InstallPath() + kProductLogName;
    std::optional<platform::AppendFile> file = platform::AppendFile::Open(path);
    if (!file) return;
    std::string text;
    if (format) text = (arg1 || arg2) ? Substitute(format, arg1, arg2) : std::string(format);
    std::string entry = timeStamp ? "[" + LogStamp() + "] " + text + "\r\n" : text;
    file->Append(entry);
  } catch (...) {
    // Logging must never take the caller down.
  }
}
