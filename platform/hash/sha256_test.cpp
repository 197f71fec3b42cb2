#include "platform/hash/sha256.h"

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

TEST(Sha256, Base64IsDecodedStrictly) {
  EXPECT_EQ(platform::DecodeBase64("YWJj"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(platform::DecodeBase64("YWI="), (std::vector<uint8_t>{'a', 'b'}));
  for (const char* bad : {"", "YWJ", "YW=j", "Y===", "YW J", "YW*j"}) EXPECT_FALSE(platform::DecodeBase64(bad)) << bad;
}

}  // namespace
