#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/fs/file_failure.h"

namespace platform {

// A whole file mapped read-only into memory, for checks that want every byte in one piece without
// a copy on the heap. Unmapped on destruction. The file must not shrink while it is mapped: the
// callers map files in their own private folders.
class MappedFile {
 public:
  // None when the file cannot be opened (a symbolic link too) or mapped; `failure` then says why.
  static std::optional<MappedFile> Open(const std::string& path, FileFailure* failure = nullptr);
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

 private:
  MappedFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  void Unmap();
  const uint8_t* data_ = nullptr;  // none for an empty file
  size_t size_ = 0;
};

}  // namespace platform
