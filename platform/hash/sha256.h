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

// The digests the program computes, each from libcrypto's implementation (which uses the
// processor's hash instructions where it has them).
enum class DigestKind {
  Sha256,      // 32 bytes: the server's announced digest of the installer
  Blake2b512,  // 64 bytes: what a prehashed minisign signature signs
};

// Bytes of a digest of the given kind.
size_t DigestSize(DigestKind kind);

// A digest computed piece by piece, as bytes go past.
class StreamDigest {
 public:
  explicit StreamDigest(DigestKind kind);
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  DigestKind Kind() const { return kind_; }
  void Update(const void* data, size_t size);
  // The digest of every byte fed so far; the running digest stays open for more.
  std::vector<uint8_t> Finish() const;

  struct Impl;

 private:
  DigestKind kind_;
  std::unique_ptr<Impl> impl_;
};

// A SHA-256 digest computed piece by piece.
class Sha256 {
 public:
  static constexpr size_t kSize = 32;
  using Digest = std::array<uint8_t, kSize>;

  Sha256() = default;

  void Update(const void* data, size_t size) { digest_.Update(data, size); }
  // The digest of every byte fed so far.
  Digest Finish() const;

 private:
  StreamDigest digest_{DigestKind::Sha256};
};

// Standard base64 (with padding) to bytes; none when the text is not base64.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);
// Bytes to standard base64, with padding.
std::string EncodeBase64(const uint8_t* bytes, size_t size);

// Lower-case hexadecimal, two digits a byte.
std::string HexOf(const uint8_t* bytes, size_t size);
// Hexadecimal (either case, two digits a byte) to bytes; none when the text is not that.
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text);

}  // namespace platform
