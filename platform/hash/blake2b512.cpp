/*
 * Computes a BLAKE2b-512 digest through a libcrypto context held in Impl. Any failed library call
 * clears usable for good, after which Finish gives none. Finish finalises a copy of the context,
 * so the running digest keeps taking bytes.
 */
#include "platform/hash/blake2b512.h"

#include <openssl/evp.h>

namespace platform {

struct Blake2b512::Impl {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Cleared for good by any failure of the library: no digest is given then.
  bool usable = context && EVP_DigestInit_ex(context, EVP_blake2b512(), nullptr) == 1;
  ~Impl() { EVP_MD_CTX_free(context); }
};

Blake2b512::Blake2b512() : impl_(std::make_unique<Impl>()) {}

Blake2b512::~Blake2b512() = default;

void Blake2b512::Update(const void* data, size_t size) {
  if (impl_->usable && EVP_DigestUpdate(impl_->context, data, size) != 1) impl_->usable = false;
}

std::optional<Blake2b512::Digest> Blake2b512::Finish() const {
  if (!impl_->usable) return std::nullopt;
  Digest digest{};
  unsigned int length = 0;
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  // The length check requires exactly 64 bytes from the library before the digest is given.
  const bool done = copy && EVP_MD_CTX_copy_ex(copy, impl_->context) == 1 &&
                    EVP_DigestFinal_ex(copy, digest.data(), &length) == 1 && length == digest.size();
  EVP_MD_CTX_free(copy);
  if (!done) return std::nullopt;
  return digest;
}

}  // namespace platform
