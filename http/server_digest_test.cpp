/*
 * Table test of where the SHA-256 is taken from. Results are compared as hex, so a miss prints as
 * the word none.
 */
#include "http/server_digest.h"

#include <gtest/gtest.h>

#include "platform/hash/sha256.h"

namespace {

// SHA-256 of "abc".
constexpr const char* kAbc64 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
constexpr const char* kAbcHex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string Hex(const std::optional<std::vector<uint8_t>>& bytes) {
  return bytes ? platform::HexOf(bytes->data(), bytes->size()) : "none";
}

TEST(ServerDigest, SHA256IsTakenFromReprDigestThenFromDigest) {
  const std::string abc = kAbc64;
  struct Case {
    std::string repr, digest, expected;
  };
  for (const Case& c : {
           // Covers another algorithm listed first, a lower-case key in Digest, and Repr-Digest
           // winning over a malformed Digest. It then covers values that are not wrapped in
           // colons, decode to too few bytes, name another algorithm or are not base64.
           Case{"sha-256=:" + abc + ":", "", kAbcHex},
           Case{"sha-512=:AAAA:, sha-256=:" + abc + ":", "", kAbcHex},
           Case{"", "SHA-256=" + abc, kAbcHex},
           Case{"", "md5=AAAAAAAAAAAAAAAAAAAAAA==,sha-256=" + abc, kAbcHex},
           Case{"sha-256=:" + abc + ":", "SHA-256=AAAA", kAbcHex},
           // Unusable values: none.
           Case{"sha-256=" + abc, "", "none"},      // not a byte sequence
           Case{"sha-256=:AAAA:", "", "none"},      // not 32 bytes
           Case{"sha-512=:" + abc + ":", "", "none"},
           Case{"", "SHA-256=not*base64", "none"},
           Case{"", "", "none"},
       })
    EXPECT_EQ(Hex(AnnouncedSha256(c.repr, c.digest)), c.expected) << c.repr << " | " << c.digest;
}

}  // namespace
