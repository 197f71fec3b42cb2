/*
 * Tests CInstallerSignature::Check end to end against a local HTTP test server that the proxy
 * setting routes every request to. Each case serves a signature made with the external minisign
 * tool, or serves none, at the address beside kUrl. It then checks the verdict, the start of the
 * failure text and fileRejected. The fixture makes three key pairs (maker, next, stranger) and
 * writes the checked file before each test. Signed signs a separate copy with the same bytes, so a
 * case can change the checked file without touching what was signed.
 */
#include "engine/installer_signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/test_temp_folder.h"
#include "support/download_log.h"
#include "tests/http_test_server.h"
#include "tests/minisign_tool.h"
#include "tests/temp_home.h"

namespace {

using zeftest::HttpTestServer;
using Algorithm = zeftest::MinisignKeyPair::Algorithm;

constexpr const char* kUrl = "http://download.quorvel.example/Quorvel.exe";
constexpr const char* kSignaturePath = "/Quorvel.exe.minisig";

// Each byte is a function of its position, so every call yields the same 200000 bytes; for example
// byte 1000 is (131000 + 1) & 0xFF = 185.
std::string Installer() {
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

class InstallerSignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The key pairs and signatures come from the external tool, so without it no case can run.
    ASSERT_TRUE(zeftest::MinisignInstalled()) << "the minisign tool is missing: run scripts/deps.sh";
    ASSERT_TRUE(maker.Made() && nextMaker.Made() && stranger.Made());
    // Every request of the check goes through this proxy, so the request for kUrl's host reaches
    // the test server.
    home.Set("http_proxy", "http://" + server.ProxyText() + "/");
    // Reopened so that this test's log lines land in its own temp folder.
    g_DownloadLog.Close();
    g_DownloadLog.Open((temp.path() + "download.log").c_str());
    TestTempFolder::Write(file, Installer());
  }
  void TearDown() override { g_DownloadLog.Close(); }

  std::string Signed(const zeftest::MinisignKeyPair& signer, Algorithm algorithm = Algorithm::Prehashed) {
    const std::string copy = temp.path() + "signed/Quorvel.exe";
    TestTempFolder::Write(copy, Installer());
    return signer.Sign(copy, algorithm, "file:Quorvel.exe").value_or("");
  }

  // The key id in the text form the failure message uses, for the wrong-key case.
  std::string StrangerId() const {
    return platform::minisign::KeyIdText(platform::minisign::ParsePublicKey(stranger.PublicKeyLine())->id);
  }

  // A fresh checker per call, with default fetch settings: no stop predicate, so outcome.stopped
  // must stay false.
  CInstallerSignature::Outcome Check(const std::vector<std::string>& keys) {
    return CInstallerSignature(keys).Check(kUrl, file, CInstallerSignature::Fetch{});
  }

  ScopedTempHome home;
  TestTempFolder temp;
  HttpTestServer server;
  // Declared after temp because members are built in declaration order and the key pairs need
  // temp.path().
  zeftest::MinisignKeyPair maker{temp.path(), "maker"};
  zeftest::MinisignKeyPair nextMaker{temp.path(), "next"};
  zeftest::MinisignKeyPair stranger{temp.path(), "stranger"};
  // The checked file has a name other than the signed copy's, so only its bytes can make it match.
  const std::string file = temp.path() + "Quorvel.exe.zefdata";
};

TEST_F(InstallerSignatureTest, EachSignatureIsVerifiedOrRefusedWithTheFailedCheckNamed) {
  const std::string good = Signed(maker);
  ASSERT_FALSE(good.empty());
  std::string changedComment = good;
  // The 16 characters of the comment are replaced by 16 others, so the layout stays valid and only
  // the trusted comment's own signature fails.
  changedComment.replace(changedComment.find("file:Quorvel.exe"), 16, "file:Quorvel.exx");
  std::string notBase64 = good;
  // One character of the second line (the signature line) becomes '%', which is not base64.
  notBase64[good.find('\n') + 5] = '%';
  struct Case {
    const char* name;
    std::string signature;  // served at the signature's address; empty: none there (404)
    bool redirected = false;
    std::string changeFile{};  // replaces the downloaded file when set
    bool secondKeyBuiltIn = false;
    std::string failure{};  // empty: verified
    bool fileRejected = false;
  };
  std::string changedByte = Installer();
  // Flips one bit of a byte well inside the 200000, so only the file's bytes differ from the
  // signed ones.
  changedByte[123456] ^= 0x20;
  // "good ED" is prehashed and "good Ed" pure; the wrong-key case carries both built-in keys and
  // is still refused; "truncated" keeps only the first two lines; "oversized" appends 4096
  // newlines so the answer exceeds kMaxSignatureBytes.
  const Case cases[] = {
      {"good ED", good},
      {"good Ed", Signed(maker, Algorithm::Pure)},
      {"second built-in key", Signed(nextMaker), false, "", true},
      {"wrong key", Signed(stranger), false, "", true,
       "the signature was made with key " + StrangerId() + ", which is not the maker's"},
      {"one byte of the file changed", good, false, changedByte, false,
       "the file is not the one that was signed (ED signature, key ", true},
      {"trusted comment changed", changedComment, false, "", false, "its trusted comment does not verify"},
      {"truncated", good.substr(0, good.find('\n', good.find('\n') + 1) + 1), false, "", false,
       "the signature http://download.quorvel.example/Quorvel.exe.minisig is malformed: its third line is not a "
       "trusted comment"},
      {"oversized", good + std::string(CInstallerSignature::kMaxSignatureBytes, '\n'), false, "", false,
       "the signature http://download.quorvel.example/Quorvel.exe.minisig is longer than 4096 bytes"},
      {"not base64", notBase64, false, "", false,
       "the signature http://download.quorvel.example/Quorvel.exe.minisig is malformed: its signature line is not "
       "base64 of 74 bytes"},
      {"no signature (404)", "", false, "", false,
       "the signature http://download.quorvel.example/Quorvel.exe.minisig was answered with status 404"},
      // Last: the redirect stays in place.
      {"through a redirect", good, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both addresses are cleared each round so that no earlier case's file is served; the redirect
    // itself is not removed.
    server.RemoveFile(kSignaturePath);
    server.RemoveFile("/signatures/Quorvel.exe.minisig");
    if (c.redirected) {
      server.SetFile("/signatures/Quorvel.exe.minisig", c.signature);
      server.AddRedirect(kSignaturePath, "/signatures/Quorvel.exe.minisig", 302);
    } else if (!c.signature.empty()) {
      server.SetFile(kSignaturePath, c.signature);
    }
    // Rewritten each round because the changed-byte case leaves a different file behind.
    TestTempFolder::Write(file, c.changeFile.empty() ? Installer() : c.changeFile);
    std::vector<std::string> keys = {maker.PublicKeyLine()};
    if (c.secondKeyBuiltIn) keys.push_back(nextMaker.PublicKeyLine());
    const CInstallerSignature::Outcome outcome = Check(keys);
    EXPECT_EQ(outcome.verified, c.failure.empty()) << outcome.failure;
    // Only the expected prefix is compared, since some failure texts go on, for example with the
    // key id after "key ".
    EXPECT_EQ(outcome.failure.substr(0, c.failure.size()), c.failure);
    EXPECT_EQ(outcome.fileRejected, c.fileRejected);
    EXPECT_FALSE(outcome.stopped);
    if (outcome.verified) {
      EXPECT_EQ(outcome.trustedComment, "file:Quorvel.exe");
    }
  }
}

}  // namespace
