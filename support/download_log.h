#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/fs/append_file.h"

// The download log: one entry per Write, each starting on a new line with the date, time, process id
// and thread id. Several instances may append to one file; each entry reaches the file in one write.
class CDownloadLog {
 public:
  static constexpr size_t kPathCapacity = 260;

  CDownloadLog() = default;
  ~CDownloadLog();
  CDownloadLog(const CDownloadLog&) = delete;
  CDownloadLog& operator=(const CDownloadLog&) = delete;

  // A name holding '/' is a full path; a bare name goes into "Log/" beside the executable.
  // Does nothing while a file is open.
  void Open(const char* fileName);
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Close();

  bool IsOpen() const;
  std::string FilePath() const;

 private:
  mutable std::mutex m_;
  std::string filePath_;  // guarded by m_
  std::unique_ptr<platform::AppendFile> file_;  // guarded by m_
};

// The process-wide download log used by the segment jobs, the worker pool and the HTTP layer.
extern CDownloadLog g_DownloadLog;
