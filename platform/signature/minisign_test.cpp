/*
 * Signs a file with the minisign tool through MinisignKeyPair, then checks that this code parses
 * the resulting texts and gives the expected Verdict for each situation: the right key, a key that
 * was not given, a changed file byte, or a changed trusted comment. SetUp requires the tool and
 * three key pairs. Here maker and nextMaker act as built-in keys, and stranger as a key that is
 * never trusted. Further tests cover a caller-supplied digest, stopping, an empty file, malformed
 * signature texts with their exact refusal reasons, and parsing a key line that minisign printed.
 */
#include "platform/signature/minisign.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/hash/sha256.h"
#include "tests/file_contents.h"
#include "tests/minisign_tool.h"
#include "tests/temp_folder.h"

namespace {

namespace ms = platform::minisign;
using Algorithm = zeftest::MinisignKeyPair::Algorithm;

// A file of a few hundred KiB that is not all one byte.
std::string Installer() {
  std::string bytes;
  uint32_t x = 12345;
  // Each step of a fixed-seed linear congruential sequence keeps its top byte. The bytes vary, yet
  // every call returns the same content, so a case can rebuild what was signed.
  for (int i = 0; i < 300000; ++i) {
    x = x * 1103515245u + 12345u;
    bytes += static_cast<char>(x >> 24);
  }
  return bytes;
}

// The signature text with its trusted comment line replaced.
std::string WithTrustedComment(const std::string& signature, const std::string& comment) {
  // The search starts after the first line feed because "untrusted comment: " itself contains
  // "trusted comment: ".
  const size_t start = signature.find("trusted comment: ", signature.find('\n'));
  const size_t end = signature.find('\n', start);
  // Cutting at end keeps the original line feed and everything after it.
  return signature.substr(0, start) + "trusted comment: " + comment + signature.substr(end);
}

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the tool, every test in this fixture fails at setup instead of being skipped.
    ASSERT_TRUE(zeftest::MinisignInstalled()) << "the minisign tool is missing: run scripts/deps.sh";
    ASSERT_TRUE(maker.Made());
    ASSERT_TRUE(nextMaker.Made());
    ASSERT_TRUE(stranger.Made());
    ASSERT_TRUE(zeftest::WriteFile(file, Installer()));
  }

  std::vector<ms::PublicKey> Keys(const std::vector<const zeftest::MinisignKeyPair*>& pairs) {
    std::vector<ms::PublicKey> keys;
    // Assumes each key line parses, since the optional is dereferenced without a check.
    for (const auto* pair : pairs) keys.push_back(*ms::ParsePublicKey(pair->PublicKeyLine()));
    return keys;
  }

  // Declared first because the key pairs and the file path are built from folder.path().
  zeftest::TempFolder folder{"zef-minisign"};
  zeftest::MinisignKeyPair maker{folder.path(), "maker"};
  zeftest::MinisignKeyPair nextMaker{folder.path(), "next"};
  zeftest::MinisignKeyPair stranger{folder.path(), "stranger"};
  std::string file = folder.path() + "Quorvel.exe";
};

TEST_F(MinisignTest, SignaturesMadeByMinisignAreJudgedByKeyFileAndComment) {
  struct Case {
    const char* name;
    const zeftest::MinisignKeyPair* signer;
    Algorithm algorithm;
    bool bothKeysBuiltIn;
    bool changeByte;
    const char* newComment;  // replaces the trusted comment when set
    ms::Verdict expected;
  };
  // Every case signs with comment "version:1". A changed comment fails the global signature before
  // the file is read, so those cases give CommentSignatureWrong even though the file is intact.
  // "second key not built in" signs with nextMaker but trusts only maker.
  const Case cases[] = {
      {"ED by the maker", &maker, Algorithm::Prehashed, false, false, nullptr, ms::Verdict::Verified},
      {"Ed by the maker", &maker, Algorithm::Pure, false, false, nullptr, ms::Verdict::Verified},
      {"ED by the second built-in key", &nextMaker, Algorithm::Prehashed, true, false, nullptr, ms::Verdict::Verified},
      {"Ed by the second built-in key", &nextMaker, Algorithm::Pure, true, false, nullptr, ms::Verdict::Verified},
      {"second key not built in", &nextMaker, Algorithm::Prehashed, false, false, nullptr, ms::Verdict::UnknownKey},
      {"ED by a stranger", &stranger, Algorithm::Prehashed, true, false, nullptr, ms::Verdict::UnknownKey},
      {"ED, one byte changed", &maker, Algorithm::Prehashed, false, true, nullptr, ms::Verdict::FileSignatureWrong},
      {"Ed, one byte changed", &maker, Algorithm::Pure, false, true, nullptr, ms::Verdict::FileSignatureWrong},
      {"ED, comment changed", &maker, Algorithm::Prehashed, false, false, "file:Quorvel.exe version:9",
       ms::Verdict::CommentSignatureWrong},
      {"Ed, comment changed", &maker, Algorithm::Pure, false, false, "", ms::Verdict::CommentSignatureWrong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is rewritten each round because an earlier case may have left a flipped byte in it.
    ASSERT_TRUE(zeftest::WriteFile(file, Installer()));
    std::optional<std::string> text = c.signer->Sign(file, c.algorithm, "file:Quorvel.exe version:1");
    ASSERT_TRUE(text);
    if (c.newComment) *text = WithTrustedComment(*text, c.newComment);
    // Signing happens before the flip, so the signature covers the original content; flipping the
    // low bit of the middle byte changes exactly one byte.
    if (c.changeByte) {
      std::string bytes = Installer();
      bytes[bytes.size() / 2] ^= 0x01;
      ASSERT_TRUE(zeftest::WriteFile(file, bytes));
    }
    std::string why;
    std::optional<ms::Signature> signature = ms::ParseSignature(*text, &why);
    ASSERT_TRUE(signature) << why;
    EXPECT_EQ(signature->algorithm, c.algorithm == Algorithm::Pure ? ms::Algorithm::Pure : ms::Algorithm::Prehashed);
    const auto keys = c.bothKeysBuiltIn ? Keys({&maker, &nextMaker}) : Keys({&maker});
    // Verify runs a second time only to put the verdict text into the failure message.
    EXPECT_EQ(ms::Verify(*signature, keys, file, {}), c.expected) << ms::VerdictText(ms::Verify(*signature, keys, file, {}));
  }
}

TEST_F(MinisignTest, KeyIdAloneIsNotTrusted) {
  // A key that carries the maker's id but another key's bytes verifies nothing of the maker's.
  std::optional<std::string> text = maker.Sign(file);
  ASSERT_TRUE(text);
  ms::PublicKey impostor = *ms::ParsePublicKey(stranger.PublicKeyLine());
  // The stranger's key gets the maker's id, so the id lookup succeeds and the global signature
  // check then fails.
  impostor.id = ms::ParsePublicKey(maker.PublicKeyLine())->id;
  EXPECT_EQ(ms::Verify(*ms::ParseSignature(*text), {impostor}, file, {}), ms::Verdict::CommentSignatureWrong);
}

TEST_F(MinisignTest, PrehashFromTheCallerReplacesReadingTheFile) {
  std::optional<std::string> text = maker.Sign(file);
  ASSERT_TRUE(text);
  const ms::Signature signature = *ms::ParseSignature(*text);
  std::optional<ms::Prehash> digest = ms::Blake2b512OfFile(file, {});
  ASSERT_TRUE(digest);
  const std::string missing = folder.path() + "gone";
  // With a digest supplied, Verify never opens the path, so the missing file still verifies.
  EXPECT_EQ(ms::Verify(signature, Keys({&maker}), missing, {}, digest), ms::Verdict::Verified);
  ms::Prehash other = *digest;
  other[0] ^= 1;
  // A digest with one bit flipped gives FileSignatureWrong, which shows that the supplied digest
  // is the thing being checked.
  EXPECT_EQ(ms::Verify(signature, Keys({&maker}), file, {}, other), ms::Verdict::FileSignatureWrong);
  EXPECT_EQ(ms::Verify(signature, Keys({&maker}), missing, {}), ms::Verdict::FileUnreadable);
  // A predicate that is already true ends the check as Stopped.
  EXPECT_EQ(ms::Verify(signature, Keys({&maker}), file, [] { return true; }), ms::Verdict::Stopped);
}

TEST_F(MinisignTest, EmptyFileSignedBothWays) {
  // An empty file tests Pure signing over no message bytes, and a prehash loop that runs zero
  // times.
  ASSERT_TRUE(zeftest::WriteFile(file, ""));
  for (Algorithm algorithm : {Algorithm::Prehashed, Algorithm::Pure}) {
    std::optional<std::string> text = maker.Sign(file, algorithm);
    ASSERT_TRUE(text);
    EXPECT_EQ(ms::Verify(*ms::ParseSignature(*text), Keys({&maker}), file, {}), ms::Verdict::Verified);
  }
}

TEST_F(MinisignTest, MalformedSignatureFilesAreRefusedWithTheFaultNamed) {
  std::optional<std::string> good = maker.Sign(file);
  ASSERT_TRUE(good);
  ASSERT_TRUE(ms::ParseSignature(*good));
  std::string crlf;
  // Turning every LF into CRLF must still parse, because NextLine drops the carriage return.
  for (char c : *good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(ms::ParseSignature(crlf)) << "line ends written on another system";

  const size_t secondLine = good->find('\n') + 1;
  // Searching back from size - 2 skips the final line feed, so this lands at the start of the
  // global signature line.
  const size_t fourthLine = good->rfind('\n', good->size() - 2) + 1;
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  };
  std::string otherAlgorithm = *good;
  // Only the first characters of the signature line change, so it still decodes to 74 bytes, but
  // its leading pair is neither accepted pair.
  otherAlgorithm.replace(secondLine, 2, "RX");  // "E?" with another second letter
  std::string notBase64 = *good;
  // '*' is not in the base64 alphabet, so decoding fails.
  notBase64[secondLine + 10] = '*';
  std::string shortGlobal = *good;
  // Removing four base64 characters removes 3 bytes, leaving 61 where 64 are needed.
  shortGlobal.erase(fourthLine, 4);
  // Each refusal reason must match exactly, since `why` is compared as a whole string.
  const Case cases[] = {
      {"empty", "", "its first line is not an untrusted comment"},
      {"truncated after two lines", good->substr(0, good->find('\n', secondLine) + 1),
       "its third line is not a trusted comment"},
      {"truncated in the global signature", good->substr(0, good->size() - 20),
       "its global signature line is not base64 of 64 bytes"},
      {"signature line not base64", notBase64, "its signature line is not base64 of 74 bytes"},
      {"unknown algorithm", otherAlgorithm, "its signature algorithm is neither Ed nor ED"},
      {"global signature too short", shortGlobal, "its global signature line is not base64 of 64 bytes"},
      {"a fifth line", *good + "untrusted comment: more\n", "more follows its global signature"},
      {"an HTML page", "<html><body>Not Found</body></html>\n", "its first line is not an untrusted comment"},
      {"a NUL byte", std::string("untrusted comment: x\0", 21) + good->substr(secondLine - 1),
       "it holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(ms::ParseSignature(c.text, &why));
    EXPECT_EQ(why, c.why);
  }
}

TEST(MinisignKeys, PublicKeyLinesAndTheirIds) {
  // A key line and id as minisign -G printed them.
  std::optional<ms::PublicKey> key = ms::ParsePublicKey("  RWQvn+9zFIibPnMBBD10D3zpngwKyMr96dQ3upWhLGyePVe1P3bBPSdL\n");
  ASSERT_TRUE(key);
  // The printed id is the stored id bytes in reverse order.
  EXPECT_EQ(ms::KeyIdText(key->id), "3E9B881473EF9F2F");
  // Each of these is refused: the empty string, a line one character short, one with four
  // characters too many, one whose second character is changed, and a comment line instead of key
  // base64.
  for (const char* bad : {"", "RWQvn+9zFIibPnMBBD10D3zpngwKyMr96dQ3upWhLGyePVe1P3bBPSd",
                          "RWQvn+9zFIibPnMBBD10D3zpngwKyMr96dQ3upWhLGyePVe1P3bBPSdLAAAA",
                          "RUQvn+9zFIibPnMBBD10D3zpngwKyMr96dQ3upWhLGyePVe1P3bBPSdL",
                          "untrusted comment: minisign public key 3E9B881473EF9F2F"})
    EXPECT_FALSE(ms::ParsePublicKey(bad)) << bad;
}

}  // namespace
