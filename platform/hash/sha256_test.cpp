/*
 * Checks SHA-256 and BLAKE2b-512 against known digests of empty input, "abc" fed in pieces, and a
 * million 'a' bytes. It also checks that the strict base64 decoder and the hex codec accept and
 * refuse the right texts.
 */
#include "platform/hash/sha256.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string Hex(const platform::Sha256::Digest& d) { return platform::HexOf(d.data(), d.size()); }

TEST(Sha256, KnownDigestsWholeOrInPieces) {
  platform::Sha256 empty;
  EXPECT_EQ(Hex(empty.Finish()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  platform::Sha256 pieces;
  pieces.Update("a", 1);
  pieces.Update("bc", 2);
  EXPECT_EQ(Hex(pieces.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(StreamDigest, KnownDigestsOfEachKindAndFinishKeepsItOpen) {
  platform::StreamDigest blake(platform::DigestKind::Blake2b512);
  EXPECT_EQ(platform::DigestSize(platform::DigestKind::Blake2b512), 64u);
  EXPECT_EQ(platform::DigestSize(platform::DigestKind::Sha256), 32u);
  std::vector<uint8_t> empty = blake.Finish();
  EXPECT_EQ(platform::HexOf(empty.data(), empty.size()),
            "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
            "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce");
  blake.Update("ab", 2);
  blake.Update("c", 1);
  std::vector<uint8_t> abc = blake.Finish();
  EXPECT_EQ(platform::HexOf(abc.data(), abc.size()),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");

  // A million bytes in uneven pieces, with a Finish between them that must not disturb the state.
  platform::Sha256 sha;
  // An odd block size keeps the pieces out of step with the hash's own blocks. 243 full pieces
  // make 996057 bytes, and the last piece is 3943.
  const std::string block(4099, 'a');
  size_t fed = 0;
  while (fed < 1000000) {
    const size_t piece = std::min(block.size(), 1000000 - fed);
    sha.Update(block.data(), piece);
    fed += piece;
    // A Finish after seven pieces (28693 bytes) is thrown away; the final digest must still equal
    // that of the whole million.
    if (fed == 4099 * 7) sha.Finish();
  }
  EXPECT_EQ(Hex(sha.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, Base64IsDecodedStrictly) {
  EXPECT_EQ(platform::DecodeBase64("YWJj"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(platform::DecodeBase64("YWI="), (std::vector<uint8_t>{'a', 'b'}));
  // The bad texts are, in order: empty, length 3, '=' inside, three padding signs, a space, and a
  // character outside the alphabet.
  for (const char* bad : {"", "YWJ", "YW=j", "Y===", "YW J", "YW*j"}) EXPECT_FALSE(platform::DecodeBase64(bad)) << bad;
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(platform::EncodeBase64(abc, 3), "YWJj");
  EXPECT_EQ(platform::EncodeBase64(abc, 2), "YWI=");
  EXPECT_EQ(platform::EncodeBase64(abc, 0), "");
}

TEST(Sha256, HexRoundTripsAndOddTextIsRefused) {
  const std::vector<uint8_t> bytes{0x00, 0xab, 0x7f, 0xff};
  EXPECT_EQ(platform::HexOf(bytes.data(), bytes.size()), "00ab7fff");
  EXPECT_EQ(platform::DecodeHex("00ab7fff"), bytes);
  EXPECT_EQ(platform::DecodeHex("00AB7FFF"), bytes);
  // Empty hex decodes to no bytes, unlike base64, which refuses empty text.
  EXPECT_EQ(platform::DecodeHex(""), std::vector<uint8_t>{});
  // Refused for odd length, a non-hex digit, a space within even length, and a sign.
  for (const char* bad : {"0", "0g", "ab c", "-1"}) EXPECT_FALSE(platform::DecodeHex(bad)) << bad;
}

}  // namespace
