#include "support/download_log.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/fs/append_file.h"
#include "platform/fs/local_time.h"
#include "platform/sync/thread.h"
#include "support/product_info.h"

CDownloadLog g_DownloadLog;

namespace {

constexpr const char* kLogFolder = "Log/";
constexpr const char* kProductLogName = "Log/VintrelLog32.txt";

std::string TwoDigits(int a, int b, int c, char sep) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", a % 100, sep, b % 100, sep, c % 100);
  return buf;
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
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

CDownloadLog::~CDownloadLog() { Close(); }

void CDownloadLog::Open(const char* fileName) {
  std::lock_guard lock(m_);
  if (file_ || !fileName || !*fileName) return;
  std::string path = fileName;
  if (path.find('/') == std::string::npos) {
    std::string folder = CProductInfo::GetInstallPath();
    if (folder.empty()) return;
    folder += kLogFolder;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);
    path = folder + path;
  }
  if (path.size() >= kPathCapacity) {
    std::fprintf(stderr, "***Download log path too long, not opened: %s\n", path.c_str());
    return;
  }
  std::optional<platform::AppendFile> file = platform::AppendFile::Open(path);
  if (!file) return;
  filePath_ = path;
  file_ = std::make_unique<platform::AppendFile>(std::move(*file));
}

void CDownloadLog::Write(const char* format, ...) {
  if (!format) {
    std::fputs("***Format String Null***", stderr);
    return;
  }
  try {
    std::lock_guard lock(m_);
    if (!file_) return;
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%s[%s]::%d::%d::", "\r\n", LogStamp().c_str(),
                  platform::CurrentProcessId(), platform::CurrentThreadId());
    va_list args;
    va_start(args, format);
    std::string entry = prefix + FormatV(format, args);
    va_end(args);
    file_->Append(entry);
  } catch (...) {
    // Logging must never take the caller down.
  }
}

void CDownloadLog::Close() {
  std::lock_guard lock(m_);
  file_.reset();
}

bool CDownloadLog::IsOpen() const {
  std::lock_guard lock(m_);
  return file_ != nullptr;
}

std::string CDownloadLog::FilePath() const {
  std::lock_guard lock(m_);
  return filePath_;
}

void WriteProductLog(const char* format, const char* arg1, const char* arg2, bool timeStamp) {
  try {
    static const std::string path = CProductInfo::GetInstallPath() + kProductLogName;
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
