#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// A BLAKE2b-512 digest computed piece by piece, as bytes go past (OpenSSL's libcrypto).
class Blake2b512 {
 public:
  static constexpr size_t kSize = 64;
  using Digest = std::array<uint8_t, kSize>;

  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void Update(const void* data, size_t size);
  // The digest of every byte fed so far; the running digest stays open for more bytes. None when
  // the library could not compute it (no BLAKE2b in it, out of memory).
  std::optional<Digest> Finish() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
