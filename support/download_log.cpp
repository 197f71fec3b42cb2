/*
 * Writes timestamped entries to a log file that the whole process shares through g_DownloadLog.
 * Open picks and opens the file once, Write formats one entry and appends it whole, and Close
 * releases the file. All three take the same mutex, so writes from different threads on one
 * instance never interleave.
 */
#include "support/download_log.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/fs/append_file.h"
#include "platform/sync/thread.h"
#include "support/install_path.h"
#include "support/product_log.h"

CDownloadLog g_DownloadLog;

namespace {

constexpr const char* kLogFolder = "Log/";

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // A va_list can be read only once, so a copy measures the length first and the original then
  // fills the buffer; the extra byte holds vsnprintf's terminator, which the resize drops.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

CDownloadLog::~CDownloadLog() { Close(); }

void CDownloadLog::Open(const char* fileName) {
  std::lock_guard lock(m_);
  if (file_ || !fileName || !*fileName) return;
  std::string path = fileName;
  if (path.find('/') == std::string::npos) {
    std::string folder = InstallPath();
    if (folder.empty()) return;
    folder += kLogFolder;
    std::error_code ec;
    // Errors while creating the folder are ignored here; a missing folder makes the open below
    // fail instead.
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
    // The whole entry is built before a single Append, so it never reaches the file in pieces.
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
