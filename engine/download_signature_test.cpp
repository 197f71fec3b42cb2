// Whole downloads through the controller against our test server, with the maker's signature made by
// the real minisign tool: the installer appears under its name only when the signature verifies.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/download_controller.h"
#include "engine/engine_globals.h"
#include "engine/installer_signature.h"
#include "engine/test_temp_folder.h"
#include "platform/hash/sha256.h"
#include "platform/signature/minisign.h"
#include "support/download_log.h"
#include "tests/http_test_server.h"
#include "tests/minisign_tool.h"
#include "tests/product_log_folder.h"
#include "tests/temp_home.h"

namespace {

using zeftest::HttpTestServer;
using Algorithm = zeftest::MinisignKeyPair::Algorithm;
namespace fs = std::filesystem;

constexpr const char* kUrl = "http://download.quorvel.example/Quorvel.exe";
constexpr const char* kPath = "/Quorvel.exe";
constexpr const char* kSignaturePath = "/Quorvel.exe.minisig";
constexpr const char* kName = "Quorvel.exe";
constexpr const char* kSignatureUrl = "http://download.quorvel.example/Quorvel.exe.minisig";

std::string Installer(unsigned seed = 1) {
  std::string bytes(1536 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 977) & 0xFF);
  return bytes;
}

class SignedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zeftest::MinisignInstalled()) << "the minisign tool is missing: run scripts/deps.sh";
    ASSERT_TRUE(maker.Made() && nextMaker.Made() && stranger.Made());
    g_StopDownload = 0;
    g_DownloadLog.Close();
    home.Set("http_proxy", "http://" + server.ProxyText() + "/");
    request.segmentCount = 4;
    request.sourceAddress = kUrl;
    request.tempFolder = temp.path() + "tmp/";
    request.destFolder = temp.path() + "dest/";
    request.resumeSection = kName;
    request.fileName = kName;
    request.signingKeys = {maker.PublicKeyLine()};
    server.SetFile(kPath, body, "\"v1\"");
  }
  void TearDown() override {
    g_DownloadLog.Close();
    g_StopDownload = 0;
  }

  // A fresh start: empty folders, nothing logged.
  void Reset() {
    fs::remove_all(request.tempFolder);
    fs::remove_all(request.destFolder);
    fs::create_directories(request.tempFolder);
    fs::create_directories(request.destFolder);
    server.ClearLog();
  }

  bool RunDownload(SessionReport* report = nullptr) {
    g_StopDownload = 0;
    g_DownloadLog.Close();  // reopened by Download in the temporary folder
    CDownloadController controller;
    const bool ok = controller.Download(&request);
    if (report) *report = controller.LastSession();
    controller.Stop();
    return ok;
  }

  // minisign's signature of the genuine installer.
  std::string Signed(const zeftest::MinisignKeyPair& signer, Algorithm algorithm = Algorithm::Prehashed) {
    const std::string copy = temp.path() + "signing/" + kName;
    TestTempFolder::Write(copy, body);
    return signer.Sign(copy, algorithm, "file:Quorvel.exe version:1").value_or("");
  }

  std::string DownloadLog() const { return TestTempFolder::Read(request.tempFolder + "zefdownloader.log"); }
  std::string Output() const { return TestTempFolder::Read(request.destFolder + kName); }
  // Ranged requests for the installer (the check carries an Accept list, ranges do not).
  size_t RangedRequests() const {
    size_t count = 0;
    for (const auto& r : server.RequestsFor(kPath))
      if (!r.Header("Accept")) ++count;
    return count;
  }

  ScopedTempHome home;
  TestTempFolder temp;
  HttpTestServer server;
  zeftest::MinisignKeyPair maker{temp.path(), "maker"};
  zeftest::MinisignKeyPair nextMaker{temp.path(), "next"};
  zeftest::MinisignKeyPair stranger{temp.path(), "stranger"};
  const std::string body = Installer();
  DownloadRequest request;
};

TEST_F(SignedDownloadTest, OnlyAnInstallerWhoseSignatureVerifiesAppearsUnderItsName) {
  zeftest::ProductLogFolder productLog;
  const std::string good = Signed(maker);
  ASSERT_FALSE(good.empty());
  std::string changedComment = good;
  changedComment.replace(changedComment.find("version:1"), 9, "version:2");
  std::string notBase64 = good;
  notBase64[good.find('\n') + 7] = '!';
  std::string oneByteChanged = body;
  oneByteChanged[body.size() / 3] ^= 0x04;
  const std::string strangerId =
      platform::minisign::KeyIdText(platform::minisign::ParsePublicKey(stranger.PublicKeyLine())->id);
  struct Case {
    const char* name;
    std::string signature;  // served at the signature's address; empty: nothing there (404)
    bool viaRedirect = false;
    std::string served{};   // the installer served instead of the genuine one, when set
    bool secondKeyBuiltIn = false;
    std::string why{};      // empty: the installer is kept; otherwise the reason logged
  };
  const Case cases[] = {
      {"good ED", good},
      {"good Ed", Signed(maker, Algorithm::Pure)},
      {"second built-in key", Signed(nextMaker), false, "", true},
      {"wrong key", Signed(stranger), false, "", true,
       "the signature was made with key " + strangerId + ", which is not the maker's"},
      {"one byte of the file changed", good, false, oneByteChanged, false,
       "the file is not the one that was signed (ED signature, key "},
      {"trusted comment changed", changedComment, false, "", false, "its trusted comment does not verify"},
      {"truncated", good.substr(0, good.size() - 30), false, "", false,
       std::string("the signature ") + kSignatureUrl + " is malformed: its global signature line is not base64"},
      {"oversized", good + std::string(5000, ' '), false, "", false,
       std::string("the signature ") + kSignatureUrl + " is longer than 4096 bytes"},
      {"not base64", notBase64, false, "", false,
       std::string("the signature ") + kSignatureUrl + " is malformed: its signature line is not base64"},
      {"no signature (404)", "", false, "", false,
       std::string("the signature ") + kSignatureUrl + " was answered with status 404"},
      // Last: the redirect stays in place.
      {"through a redirect", good, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    server.RemoveFile(kSignaturePath);
    if (c.viaRedirect) {
      server.SetFile("/signatures/Quorvel.exe.minisig", c.signature);
      server.AddRedirect(kSignaturePath, "/signatures/Quorvel.exe.minisig", 302);
    } else if (!c.signature.empty()) {
      server.SetFile(kSignaturePath, c.signature);
    }
    server.SetFile(kPath, c.served.empty() ? body : c.served, "\"v1\"");
    request.signingKeys = {maker.PublicKeyLine()};
    if (c.secondKeyBuiltIn) request.signingKeys.push_back(nextMaker.PublicKeyLine());

    SessionReport report;
    const bool kept = RunDownload(&report);
    EXPECT_EQ(kept, c.why.empty());
    if (kept) {
      EXPECT_TRUE(Output() == body) << "the installer differs from the signed one";
      EXPECT_NE(DownloadLog().find("#####" + std::string(kName) + " is signed by the maker (key "), std::string::npos);
      continue;
    }
    EXPECT_TRUE(fs::is_empty(request.destFolder)) << "nothing, not even a hidden copy, in the destination";
    EXPECT_EQ(report.failure.text, "Not signed by the maker");
    EXPECT_FALSE(report.movedBytes) << "a refused file is no progress";
    const std::string line = "***" + request.destFolder + kName + " is not signed by the maker: " + c.why;
    EXPECT_NE(DownloadLog().find(line), std::string::npos) << DownloadLog();
    EXPECT_NE(productLog.ReadLog().find("is not signed by the maker: " + c.why), std::string::npos)
        << productLog.ReadLog();
  }
}

// With keys built in, the file's BLAKE2b-512 is digested with the download and an ED signature is
// checked against it (the file is not read again); for an Ed signature that digest is dropped.
TEST_F(SignedDownloadTest, TheDigestAnEdSignatureSignsComesWithTheDownload) {
  const std::vector<uint8_t> fresh = [this] {
    platform::StreamDigest digest(platform::DigestKind::Blake2b512);
    digest.Update(body.data(), body.size());
    return digest.Finish();
  }();
  HttpTestServer::Faults slow;  // the prefix is digested while the rest arrives
  slow.bytesPerSecond = 1024 * 1024;
  server.SetFaults(kPath, slow);
  for (const Algorithm algorithm : {Algorithm::Prehashed, Algorithm::Pure}) {
    const bool prehashed = algorithm == Algorithm::Prehashed;
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    Reset();
    server.SetFile(kSignaturePath, Signed(maker, algorithm));
    g_StopDownload = 0;
    g_DownloadLog.Close();
    CDownloadController controller;
    ASSERT_TRUE(controller.Download(&request));
    EXPECT_TRUE(Output() == body);
    const std::optional<std::vector<uint8_t>> blake2b = controller.FileDigest(platform::DigestKind::Blake2b512);
    controller.Stop();
    if (prehashed) EXPECT_EQ(blake2b, fresh);
    else EXPECT_FALSE(blake2b) << "no signature needs it";
    EXPECT_EQ(DownloadLog().find("is checked against the BLAKE2b-512 computed with the download") != std::string::npos,
              prehashed)
        << DownloadLog();
  }
  server.ClearFaults(kPath);
}

TEST_F(SignedDownloadTest, AMissingSignatureKeepsTheBytesAndTheNextAttemptFetchesOnlyTheSignature) {
  Reset();
  ASSERT_FALSE(RunDownload()) << "no signature yet";
  const size_t rangedBefore = RangedRequests();
  EXPECT_GT(rangedBefore, 0u);
  server.SetFile(kSignaturePath, Signed(maker));
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body);
  EXPECT_EQ(RangedRequests(), 0u) << "the complete data file was kept for the signature";
  EXPECT_EQ(server.RequestsFor(kSignaturePath).size(), 1u);
}

TEST_F(SignedDownloadTest, BytesThatAreNotTheSignedOnesAreDroppedAndFetchedAgain) {
  Reset();
  server.SetFile(kSignaturePath, Signed(maker));
  std::string tampered = body;
  tampered[10] ^= 1;
  server.SetFile(kPath, tampered, "\"v1\"");
  ASSERT_FALSE(RunDownload());
  server.SetFile(kPath, body, "\"v1\"");
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body);
  EXPECT_GT(RangedRequests(), 0u) << "the refused bytes were not kept";
}

TEST_F(SignedDownloadTest, AFileThatNamesNoVersionIsStillFetchedInSegmentsWhenTheSignatureChecksIt) {
  // No ETag, no date: only a check of the whole file tells bytes of two versions apart.
  server.SetFile(kPath, body, "");
  server.SetFile(kSignaturePath, Signed(maker));
  for (const bool keys : {false, true}) {
    SCOPED_TRACE(keys ? "with the maker's key" : "without keys");
    Reset();
    request.signingKeys.clear();
    if (keys) request.signingKeys.push_back(maker.PublicKeyLine());
    ASSERT_TRUE(RunDownload());
    EXPECT_TRUE(Output() == body);
    EXPECT_EQ(RangedRequests(), keys ? 4u : 1u);
  }
}

TEST_F(SignedDownloadTest, WithoutKeysTheProductLogSaysTheInstallerWasNotChecked) {
  zeftest::ProductLogFolder productLog;
  Reset();
  request.signingKeys.clear();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body);
  EXPECT_TRUE(server.RequestsFor(kSignaturePath).empty());
  const std::string log = productLog.ReadLog();
  const std::string line = request.destFolder + kName + " was not checked against a signature";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "said once per download";
}

}  // namespace
