#include "platform/hash/sha256.h"

#include <glib.h>

#include <algorithm>

namespace platform {

struct Sha256::Impl {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  ~Impl() { g_checksum_free(checksum); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
  // GLib takes a signed length: feed very large buffers in pieces.
  const auto* bytes = static_cast<const guchar*>(data);
  while (size > 0) {
    const size_t piece = std::min<size_t>(size, G_MAXSSIZE);
    g_checksum_update(impl_->checksum, bytes, static_cast<gssize>(piece));
    bytes += piece;
    size -= piece;
  }
}

Sha256::Digest Sha256::Finish() const {
  // A copy, so that the running checksum stays open for more bytes.
  GChecksum* copy = g_checksum_copy(impl_->checksum);
  Digest digest{};
  gsize length = digest.size();
  g_checksum_get_digest(copy, digest.data(), &length);
  g_checksum_free(copy);
  return digest;
}

std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  // g_base64_decode skips characters outside the alphabet; such texts are refused here instead.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  if (padding > 2) return std::nullopt;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  const std::string terminated(text);
  gsize length = 0;
  guchar* decoded = g_base64_decode(terminated.c_str(), &length);
  std::vector<uint8_t> bytes(decoded, decoded + length);
  g_free(decoded);
  return bytes;
}

std::string HexOf(const uint8_t* bytes, size_t size) {
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

}  // namespace platform
