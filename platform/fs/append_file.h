#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A file opened for appending by any number of writers; each Append lands whole at the end. Created
// owner-only; never opened through a symbolic link.
class AppendFile {
 public:
  static std::optional<AppendFile> Open(const std::string& path);
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Writes all bytes with one system call where the kernel allows; false on error.
  bool Append(std::string_view bytes);

 private:
  explicit AppendFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
