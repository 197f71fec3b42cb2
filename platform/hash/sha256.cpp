/*
 * Wraps libcrypto message digests behind StreamDigest, whose Impl owns one EVP context freed by
 * ContextFree. Sha256 is a fixed-size front on a SHA-256 StreamDigest. Unlike Blake2b512, any
 * library failure here aborts the process instead of yielding no digest. Base64 goes through GLib
 * after a strict check of its own, and hex is converted by hand in both directions.
 */
#include "platform/hash/sha256.h"

#include <glib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

const EVP_MD* MethodOf(DigestKind kind) {
  switch (kind) {
    case DigestKind::Sha256:
      return EVP_sha256();
    case DigestKind::Blake2b512:
      return EVP_blake2b512();
  }
  // Reached only for a value outside the enum; it falls back to SHA-256.
  return EVP_sha256();
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// libcrypto fails only when it cannot allocate or its provider is missing: nothing this process
// could carry on from with a digest it can trust.
void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// Gives 32 for SHA-256 and 64 for BLAKE2b-512; the library's int is cast to size_t.
size_t DigestSize(DigestKind kind) { return static_cast<size_t>(EVP_MD_get_size(MethodOf(kind))); }

struct StreamDigest::Impl {
  Context context{EVP_MD_CTX_new()};
};

StreamDigest::StreamDigest(DigestKind kind) : kind_(kind), impl_(std::make_unique<Impl>()) {
  Require(impl_->context && EVP_DigestInit_ex(impl_->context.get(), MethodOf(kind), nullptr) == 1);
}

StreamDigest::~StreamDigest() = default;

void StreamDigest::Update(const void* data, size_t size) {
  // An empty piece makes no library call.
  if (size == 0) return;
  Require(EVP_DigestUpdate(impl_->context.get(), data, size) == 1);
}

std::vector<uint8_t> StreamDigest::Finish() const {
  // Finishing a copy keeps this one open for more bytes.
  Context copy(EVP_MD_CTX_new());
  Require(copy && EVP_MD_CTX_copy_ex(copy.get(), impl_->context.get()) == 1);
  // The buffer is sized for the largest digest the library makes, then cut to the length it
  // reports, for example 32 for SHA-256.
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  Require(EVP_DigestFinal_ex(copy.get(), digest.data(), &length) == 1);
  digest.resize(length);
  return digest;
}

Sha256::Digest Sha256::Finish() const {
  const std::vector<uint8_t> bytes = digest_.Finish();
  Digest digest{};
  // At most 32 bytes are copied; a shorter result would leave the tail zero rather than run past
  // the vector.
  std::copy_n(bytes.begin(), std::min(bytes.size(), digest.size()), digest.begin());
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
  // g_base64_decode takes a NUL-terminated string, which a string_view need not be.
  const std::string terminated(text);
  gsize length = 0;
  guchar* decoded = g_base64_decode(terminated.c_str(), &length);
  std::vector<uint8_t> bytes(decoded, decoded + length);
  g_free(decoded);
  return bytes;
}

std::string EncodeBase64(const uint8_t* bytes, size_t size) {
  // Empty input gives an empty string without calling GLib.
  if (size == 0) return {};
  gchar* encoded = g_base64_encode(bytes, size);
  std::string text(encoded);
  g_free(encoded);
  return text;
}

std::string HexOf(const uint8_t* bytes, size_t size) {
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High nibble first, then low: 0xab gives "a" then "b".
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

std::optional<std::vector<uint8_t>> DecodeHex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Odd lengths are refused before the loop, so text[i + 1] is always in range; empty text gives
  // an empty vector.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example, "7f" gives 7 * 16 + 15 = 127.
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace platform
