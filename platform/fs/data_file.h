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

// A file that several threads write at positions of their own, held exclusively: while one
// DataFile has it open, opening it again (in this or another process) fails. Every operation but
// the move and DrawSpaceFrom may run on several threads at once. Closed on destruction.
class DataFile {
 public:
  enum class Reserve { Reserved, Sparse, NoSpace, Failed };

  // Opens the file for reading and writing, creating it (owner-only) when missing and keeping its
  // contents otherwise. None when it cannot be opened, is a symbolic link, or another holder has
  // it; `failure`, when given, then says why.
  static std::optional<DataFile> Open(const std::string& path, FileFailure* failure = nullptr);
  DataFile(DataFile&& other) noexcept;
  DataFile& operator=(DataFile&& other) noexcept;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();

  const std::string& Path() const { return path_; }
  // Makes the file `size` bytes long with every block allocated, so that no later write inside it
  // can meet a full disk. Sparse: the file system cannot allocate ahead, the file has the size
  // without its blocks. NoSpace: the file system (or the allowance) lacks `missing` bytes; the
  // file keeps its earlier size and nothing new stays allocated. Bytes already in the file stay.
  Reserve ReserveSize(uint64_t size, uint64_t& missing, FileFailure* failure = nullptr);
  // Writes at `offset`; the count actually written (less only on an error, then `failure` says why).
  size_t WriteAt(uint64_t offset, const void* data, size_t size, FileFailure* failure = nullptr);
  // Reads at `offset` into `data`; the count read (less at the end of the file or on an error).
  size_t ReadAt(uint64_t offset, void* data, size_t size) const;
  // Returns once every byte written so far, by any thread, is on the disk.
  bool Flush(FileFailure* failure = nullptr);
  // The path still names this file (it was not renamed, removed or replaced since it was opened).
  bool StillAtPath() const;
  // Sets the file's permission bits.
  bool SetMode(unsigned mode, FileFailure* failure = nullptr);
  // The file's size; none when it cannot be learnt.
  std::optional<uint64_t> Size() const;
  // What tells this file from every other while it lasts, as text: its device, inode, size and
  // modification time. A rename within the file system keeps it. Empty when it cannot be learnt.
  std::string Identity() const;
  // Copies the first `size` bytes of the file at `sourcePath` to `offset` of this file, through the
  // kernel; ReadFailed when the source cannot be opened or holds fewer bytes.
  CopyOutcome CopyIn(const std::string& sourcePath, uint64_t size, uint64_t offset,
                     const std::function<bool()>& stopRequested, FileFailure* failure = nullptr);
  // Writes past the reserved size, and the reservation itself, also draw on `allowance` (null:
  // only the file system limits them). Set before the file is shared between threads.
  void DrawSpaceFrom(std::shared_ptr<SpaceAllowance> allowance) { allowance_ = std::move(allowance); }

 private:
  DataFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
  std::shared_ptr<SpaceAllowance> allowance_;
  uint64_t reserved_ = 0;  // bytes drawn from the allowance by ReserveSize; set before sharing
};

// The identity (as DataFile::Identity gives it) of the regular file named `path`, never of one a
// symbolic link there points to; empty when there is no such file.
std::string FileIdentityAt(const std::string& path);

}  // namespace platform
