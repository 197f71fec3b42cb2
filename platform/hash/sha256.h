#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A SHA-256 digest computed piece by piece, as bytes go past (GLib's checksum).
class Sha256 {
 public:
  static constexpr size_t kSize = 32;
  using Digest = std::array<uint8_t, kSize>;

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, size_t size);
  // The digest of every byte fed so far.
  Digest Finish() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Standard base64 (with padding) to bytes; none when the text is not base64.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

// Lower-case hexadecimal, two digits a byte.
std::string HexOf(const uint8_t* bytes, size_t size);

}  // namespace platform
