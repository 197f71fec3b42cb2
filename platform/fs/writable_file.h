#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/fs/file_failure.h"
#include "platform/fs/kernel_copy.h"
#include "platform/fs/space_allowance.h"

namespace platform {

// A file opened for writing at a chosen position, held exclusively: while one WritableFile has it
// open, opening it again (in this or another process) fails. Closed on destruction.
class WritableFile {
 public:
  // Opens the file for writing, creating it (owner-only) when missing and keeping its contents
  // otherwise. None when it cannot be opened, is a symbolic link, or another writer holds it;
  // `failure`, when given, then says why.
  static std::optional<WritableFile> OpenOrCreate(const std::string& path, FileFailure* failure = nullptr);
  // Creates a new file with `mode`; none when anything (a symbolic link too) is there already.
  static std::optional<WritableFile> CreateNew(const std::string& path, unsigned mode, FileFailure* failure = nullptr);
  WritableFile(WritableFile&& other) noexcept;
  WritableFile& operator=(WritableFile&& other) noexcept;
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile();

  bool Seek(uint64_t offset);
  // Writes at the current position and advances it; the count actually written (less than `size`
  // only on an error such as a full disk).
  size_t Write(const void* data, size_t size);
  // Returns once the written bytes are on the disk.
  bool Flush();
  // Appends the first `size` bytes of the file at `sourcePath` at the current position, copied by
  // the kernel (extents shared where the file system can); ReadFailed when the source cannot be
  // opened or holds fewer bytes.
  CopyOutcome CopyFrom(const std::string& sourcePath, uint64_t size,
                       const std::function<bool()>& stopRequested);
  // Returns once the bytes and the file's size and times are on the disk.
  bool Sync();
  // Closes the file; false when the system reports a late write error.
  bool Close();
  // Why the last failed Seek, Write, Flush, CopyFrom, Sync or Close failed.
  const FileFailure& LastFailure() const { return lastFailure_; }
  // From now on every Write also draws on `allowance` (null: only the file system limits it).
  void DrawSpaceFrom(std::shared_ptr<SpaceAllowance> allowance) { allowance_ = std::move(allowance); }

 private:
  explicit WritableFile(int fd) : fd_(fd) {}
  bool Fail(int error);
  int fd_ = -1;
  FileFailure lastFailure_;
  std::shared_ptr<SpaceAllowance> allowance_;
};

}  // namespace platform
