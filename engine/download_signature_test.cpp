// Whole downloads through the controller against our test server, with the maker's signature made by
// the real minisign tool: the installer appears under its name only when the signature verifies.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/download_controller.h"
#include "engine/engine_globals.h"
#include "engine/engine_test_fixture.h"
#include "engine/installer_signature.h"
#include "engine/signature_replay_guard.h"
#include "engine/test_temp_folder.h"
#include "platform/hash/sha256.h"
#include "platform/registry/registry.h"
#include "platform/signature/minisign.h"
#include "support/download_log.h"
#include "tests/child_process.h"
#include "tests/http_test_server.h"
#include "tests/minisign_tool.h"
#include "tests/product_log_folder.h"
#include "tests/temp_home.h"

namespace {

using zeftest::HttpTestServer;
using Algorithm = zeftest::MinisignKeyPair::Algorithm;
namespace fs = std::filesystem;
namespace reg = platform::registry;

using engine_test::kName;
using engine_test::kPath;
using engine_test::kUrl;
// The signature lives at the installer's address with ".minisig" appended.
constexpr const char* kSignaturePath = "/Quorvel.exe.minisig";
constexpr const char* kSignatureUrl = "http://download.quorvel.example/Quorvel.exe.minisig";
// Seconds in a day, used to date the older release 30 days before the current one.
constexpr int64_t kDay = 86400;

// The size is 1,572,871 bytes. Each byte mixes its index and the seed, so seed 1 at index 0 gives
// 7 and seed 2 gives 14, and seeds 1, 2 and 3 give different installers.
std::string Installer(unsigned seed = 1) {
  std::string bytes(1536 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 977) & 0xFF);
  return bytes;
}

class SignedDownloadTest : public EngineTestFixture {
 protected:
  // Fails before the fixture starts if the minisign tool or any of the three key pairs is missing.
  // Only the maker's key goes into the request, and the genuine installer is served with ETag
  // "v1".
  void SetUp() override {
    ASSERT_TRUE(zeftest::MinisignInstalled()) << "the minisign tool is missing: run scripts/deps.sh";
    ASSERT_TRUE(maker.Made() && nextMaker.Made() && stranger.Made());
    EngineTestFixture::SetUp();
    request.signingKeys = {maker.PublicKeyLine()};
    server.SetFile(kPath, body, "\"v1\"");
  }

  // A fresh start: empty folders, nothing logged.
  void Reset() {
    // Empties both folders so that no part file, resume state or earlier output affects the next
    // run. Clearing the server log makes request counts cover only what follows.
    fs::remove_all(request.tempFolder);
    fs::remove_all(request.destFolder);
    fs::create_directories(request.tempFolder);
    fs::create_directories(request.destFolder);
    server.ClearLog();
  }

  bool RunDownload(SessionReport* report = nullptr) {
    // Clears any stop left by an earlier run, since any non-zero value would abort this download
    // at once.
    g_StopDownload = 0;
    g_DownloadLog.Close();  // reopened by Download in the temporary folder
    CDownloadController controller;
    const bool ok = controller.Download(&request);
    // The session report is copied before Stop, so it describes this download.
    if (report) *report = controller.LastSession();
    controller.Stop();
    return ok;
  }

  // minisign's signature of the genuine installer.
  std::string Signed(const zeftest::MinisignKeyPair& signer, Algorithm algorithm = Algorithm::Prehashed) {
    // Signs a copy of the genuine installer named like it, with a comment naming the file and a
    // version. If signing fails, the result is an empty text.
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

  // The maker's key pair, a second key pair the request may also carry, and a third that no case
  // puts into the request.
  zeftest::MinisignKeyPair maker{temp.path(), "maker"};
  zeftest::MinisignKeyPair nextMaker{temp.path(), "next"};
  zeftest::MinisignKeyPair stranger{temp.path(), "stranger"};
  const std::string body = Installer();
};

TEST_F(SignedDownloadTest, OnlyAnInstallerWhoseSignatureVerifiesAppearsUnderItsName) {
  zeftest::ProductLogFolder productLog;
  // The reference signature that the altered cases start from, prehashed with the maker's key.
  const std::string good = Signed(maker);
  ASSERT_FALSE(good.empty());
  std::string changedComment = good;
  // Editing the signed comment leaves the global signature over it unmatched; 9 is the length of
  // "version:1".
  changedComment.replace(changedComment.find("version:1"), 9, "version:2");
  std::string notBase64 = good;
  // The line after the first newline is the signature line, and a character outside base64 is put
  // seven characters into it.
  notBase64[good.find('\n') + 7] = '!';
  std::string oneByteChanged = body;
  // Flips one bit a third of the way in, so the served file is no longer the signed one.
  oneByteChanged[body.size() / 3] ^= 0x04;
  // The key id text that the refusal quotes when the stranger signed.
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
  // The wrong-key case also carries the second maker key, showing that an extra key in the request
  // does not admit a signature from a key outside it. Cutting 30 characters spoils the last line,
  // the global signature. 5000 trailing spaces push the signature past its 4096-byte limit.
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
    // The previous case's signature is removed first, so a case without one gets a 404.
    server.RemoveFile(kSignaturePath);
    if (c.viaRedirect) {
      server.SetFile("/signatures/Quorvel.exe.minisig", c.signature);
      // The signature is found only by following a 302 to another path on the same server.
      server.AddRedirect(kSignaturePath, "/signatures/Quorvel.exe.minisig", 302);
    } else if (!c.signature.empty()) {
      server.SetFile(kSignaturePath, c.signature);
    }
    // Serves the altered bytes for the one-byte case and restores the genuine installer for every
    // other case.
    server.SetFile(kPath, c.served.empty() ? body : c.served, "\"v1\"");
    // Keys are set again on each pass, so the second key of one case does not carry into the next.
    request.signingKeys = {maker.PublicKeyLine()};
    if (c.secondKeyBuiltIn) request.signingKeys.push_back(nextMaker.PublicKeyLine());

    SessionReport report;
    const bool kept = RunDownload(&report);
    // The installer is kept exactly when the case expects no refusal reason.
    EXPECT_EQ(kept, c.why.empty());
    if (kept) {
      EXPECT_TRUE(Output() == body) << "the installer differs from the signed one";
      // A kept file must equal the signed bytes, and the transfer log must name the maker's key.
      EXPECT_NE(DownloadLog().find("#####" + std::string(kName) + " is signed by the maker (key "), std::string::npos);
      continue;
    }
    // A refusal leaves the destination empty, reports the same failure text whatever the reason,
    // and counts no progress.
    EXPECT_TRUE(fs::is_empty(request.destFolder)) << "nothing, not even a hidden copy, in the destination";
    EXPECT_EQ(report.failure.text, "Not signed by the maker");
    EXPECT_FALSE(report.movedBytes) << "a refused file is no progress";
    // The transfer log marks the refusal with "***" before the output path and the reason, and the
    // product log repeats the reason.
    const std::string line = "***" + request.destFolder + kName + " is not signed by the maker: " + c.why;
    EXPECT_NE(DownloadLog().find(line), std::string::npos) << DownloadLog();
    EXPECT_NE(productLog.ReadLog().find("is not signed by the maker: " + c.why), std::string::npos)
        << productLog.ReadLog();
  }
}

// With keys built in, the file's BLAKE2b-512 is digested with the download and an ED signature is
// checked against it (the file is not read again); for an Ed signature that digest is dropped.
TEST_F(SignedDownloadTest, TheDigestAnEdSignatureSignsComesWithTheDownload) {
  // The reference BLAKE2b-512 of the genuine installer, digested in one pass here.
  const std::vector<uint8_t> fresh = [this] {
    platform::StreamDigest digest(platform::DigestKind::Blake2b512);
    digest.Update(body.data(), body.size());
    return digest.Finish();
  }();
  HttpTestServer::Faults slow;  // the prefix is digested while the rest arrives
  slow.bytesPerSecond = 1024 * 1024;
  // At 1 MiB per second, the 1.5 MiB installer takes more than a second to arrive, so digesting
  // overlaps the transfer.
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
    // The digest is read after Download and before Stop. It exists only when a prehashed signature
    // needed it.
    const std::optional<std::vector<uint8_t>> blake2b = controller.FileDigest(platform::DigestKind::Blake2b512);
    controller.Stop();
    if (prehashed) EXPECT_EQ(blake2b, fresh);
    else EXPECT_FALSE(blake2b) << "no signature needs it";
    // The log states that the download's digest was used exactly when the signature is prehashed.
    EXPECT_EQ(DownloadLog().find("is checked against the BLAKE2b-512 computed with the download") != std::string::npos,
              prehashed)
        << DownloadLog();
  }
  // Lifts the rate limit again.
  server.ClearFaults(kPath);
}

TEST_F(SignedDownloadTest, AMissingSignatureKeepsTheBytesAndTheNextAttemptFetchesOnlyTheSignature) {
  Reset();
  // With a key in the request and nothing at the signature's address, the attempt fails but its
  // bytes stay in the temporary folder.
  ASSERT_FALSE(RunDownload()) << "no signature yet";
  const size_t rangedBefore = RangedRequests();
  EXPECT_GT(rangedBefore, 0u);
  // Once the signature is served and the log is cleared, the counts below cover only the second
  // attempt.
  server.SetFile(kSignaturePath, Signed(maker));
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body);
  // No installer byte is fetched again, and the signature is fetched exactly once.
  EXPECT_EQ(RangedRequests(), 0u) << "the complete data file was kept for the signature";
  EXPECT_EQ(server.RequestsFor(kSignaturePath).size(), 1u);
}

TEST_F(SignedDownloadTest, BytesThatAreNotTheSignedOnesAreDroppedAndFetchedAgain) {
  Reset();
  server.SetFile(kSignaturePath, Signed(maker));
  std::string tampered = body;
  // Flips the lowest bit of byte 10, so the signature check fails.
  tampered[10] ^= 1;
  // The altered file is served under the same ETag as the genuine one, so the tag alone cannot
  // tell them apart.
  server.SetFile(kPath, tampered, "\"v1\"");
  ASSERT_FALSE(RunDownload());
  server.SetFile(kPath, body, "\"v1\"");
  server.ClearLog();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body);
  // The second attempt has to fetch ranges again, which shows that the failed check discarded the
  // refused bytes.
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
    // With a key, the signature check lets the engine fetch the four requested segments. Without
    // keys, the file comes in a single ranged request.
    EXPECT_EQ(RangedRequests(), keys ? 4u : 1u);
  }
}

TEST_F(SignedDownloadTest, WithoutKeysTheProductLogSaysTheInstallerWasNotChecked) {
  zeftest::ProductLogFolder productLog;
  Reset();
  request.signingKeys.clear();
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body);
  // With no keys, the signature address is never requested.
  EXPECT_TRUE(server.RequestsFor(kSignaturePath).empty());
  const std::string log = productLog.ReadLog();
  const std::string line = request.destFolder + kName + " was not checked against a signature";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  // A second search starting just past the first match must find nothing.
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "said once per download";
}

// An attacker on the path replays what the maker once signed: an older release, or another
// product's installer, each with its genuine signature made by minisign.
class ReplayedReleaseTest : public SignedDownloadTest {
 protected:
  // minisign's signature of `bytes` signed as the file `name`; an empty `comment` leaves minisign's
  // default, "timestamp:<now>\tfile:<name>\thashed".
  std::string SignedAs(const std::string& bytes, const std::string& name, const std::string& comment) {
    // The copy is signed under `name`, so minisign's default comment names that file rather than
    // the installer.
    const std::string copy = temp.path() + "releases/" + name;
    TestTempFolder::Write(copy, bytes);
    return maker.Sign(copy, Algorithm::Prehashed, comment).value_or("");
  }
  static int64_t SignedAt(const std::string& minisig) {
    // The leading newline stops the search from matching inside "untrusted comment: " on the first
    // line.
    constexpr std::string_view kLabel = "\ntrusted comment: ";  // not the untrusted one above it
    const size_t start = minisig.find(kLabel) + kLabel.size();
    const std::string comment = minisig.substr(start, minisig.find('\n', start) - start);
    // A comment without a time gives -1.
    return std::stoll(ReadTrustedComment(comment).timestamp.value_or("-1"));
  }
  static std::string Comment(int64_t signedAt, const std::string& name) {
    // For example, Comment(100, "a.exe") gives "timestamp:100\tfile:a.exe\thashed", the same shape
    // as minisign's default comment.
    return "timestamp:" + std::to_string(signedAt) + "\tfile:" + name + "\thashed";
  }
  void Serve(const std::string& bytes, const std::string& signature, const char* tag) {
    // The installer goes out under `tag` and its signature at the signature's address.
    server.SetFile(kPath, bytes, tag);
    server.SetFile(kSignaturePath, signature);
  }
  // The newest accepted signature time this user's registry holds for the product address.
  static std::optional<std::string> Recorded() {
    // Reads the value named by the product's address under the engine's accepted-signature key,
    // for the current user only. No value gives nullopt.
    const std::optional<reg::Value> value = reg::Read(reg::Root::CurrentUser, CSignatureReplayGuard::kAcceptedKey, kUrl);
    return value ? value->AsString() : std::nullopt;
  }
  // A refusal like every signature refusal, with the failed check named.
  void ExpectRefused(const SessionReport& report, const std::string& why,
                     const zeftest::ProductLogFolder& productLog) const {
    EXPECT_TRUE(fs::is_empty(request.destFolder)) << "nothing, not even a hidden copy, in the destination";
    EXPECT_EQ(report.failure.text, "Not signed by the maker");
    EXPECT_FALSE(report.movedBytes);
    EXPECT_NE(productLog.ReadLog().find(request.destFolder + kName + " is not signed by the maker: " + why),
              std::string::npos)
        << productLog.ReadLog();
    // No data file is left in the temporary folder for a later attempt to reuse.
    EXPECT_FALSE(fs::exists(request.tempFolder + kName + ".data")) << "the replayed bytes are not kept";
  }
  // The next user of this machine: a home of their own, reaching the server the same way.
  std::unique_ptr<ScopedTempHome> AnotherUser() {
    // The new home's registry starts without a recorded time, and its proxy setting still reaches
    // this server.
    auto user = std::make_unique<ScopedTempHome>();
    user->Set("http_proxy", "http://" + server.ProxyText() + "/");
    return user;
  }

  // minisign's default comment carries the signing time, and currentAt is read back from it.
  const std::string current = SignedAs(body, kName, "");  // minisign's own comment
  const int64_t currentAt = SignedAt(current);
  const std::string old = Installer(2);
  // The older release uses a different seed and is signed with the maker's key as the same file,
  // dated 30 days before the current one.
  const std::string oldSigned = SignedAs(old, kName, Comment(currentAt - 30 * kDay, kName));
};

TEST_F(ReplayedReleaseTest, AnOlderReleaseIsRefusedOnlyWhereANewerOneWasAcceptedOrTheBuildsFloorIsNewer) {
  zeftest::ProductLogFolder productLog;
  // Keeps currentAt minus 30 days positive, and fails if no time could be read (-1).
  ASSERT_GT(currentAt, 30 * kDay) << current;
  ASSERT_FALSE(oldSigned.empty());
  Reset();
  Serve(body, current, "\"v2\"");
  ASSERT_TRUE(RunDownload());
  // Accepting the current release records its signing time.
  EXPECT_EQ(Recorded(), std::to_string(currentAt));

  Reset();
  Serve(old, oldSigned, "\"v1\"");
  SessionReport report;
  EXPECT_FALSE(RunDownload(&report));
  ExpectRefused(report, "signed 30 days before the release already installed", productLog);
  // The older release is refused against the recorded time, and the record keeps the newer time.
  EXPECT_EQ(Recorded(), std::to_string(currentAt)) << "a refused signature records nothing";

  {
    SCOPED_TRACE("a user who never had the newer release");
    const std::unique_ptr<ScopedTempHome> user = AnotherUser();
    Reset();
    ASSERT_TRUE(RunDownload());
    EXPECT_TRUE(Output() == old);
    // A user with no record accepts the older release, and that user's registry records the older
    // time.
    EXPECT_EQ(Recorded(), std::to_string(currentAt - 30 * kDay));
  }
  {
    SCOPED_TRACE("the same, with a build whose floor is the newer release");
    const std::unique_ptr<ScopedTempHome> user = AnotherUser();
    // A floor equal to the current release's time.
    request.signatureFloor = currentAt;
    Reset();
    EXPECT_FALSE(RunDownload(&report));
    ExpectRefused(report, "signed 30 days before the oldest release this build accepts", productLog);
    // A refusal against the floor records nothing.
    EXPECT_EQ(Recorded(), std::nullopt);
    // The floor's own release and later ones pass.
    Reset();
    Serve(body, current, "\"v2\"");
    // A signature dated exactly at the floor passes, so only earlier times are refused.
    EXPECT_TRUE(RunDownload());
  }
}

TEST_F(ReplayedReleaseTest, AnotherProductsInstallerIsRefusedAtThisProductsAddress) {
  zeftest::ProductLogFolder productLog;
  const std::string other = Installer(3);
  Reset();
  // The other installer is signed with minisign's default comment naming "OtherProduct.exe", so it
  // is refused here although the maker's key verifies it.
  Serve(other, SignedAs(other, "OtherProduct.exe", ""), "\"o1\"");  // as the maker signed it for that product
  SessionReport report;
  EXPECT_FALSE(RunDownload(&report));
  ExpectRefused(report, "signed for OtherProduct.exe", productLog);
  // Nothing is recorded for the refused file.
  EXPECT_EQ(Recorded(), std::nullopt);
}

TEST_F(ReplayedReleaseTest, ACommentOfTheMakersOwnIsAcceptedOnTheKeyAloneAndTheProductLogSaysSoOnce) {
  zeftest::ProductLogFolder productLog;
  Reset();
  // A comment without a time or file name is accepted on the key alone.
  Serve(body, SignedAs(body, kName, "Quorvel 1.2 from the release machine"), "\"v2\"");
  ASSERT_TRUE(RunDownload());
  EXPECT_TRUE(Output() == body);
  const std::string log = productLog.ReadLog();
  const std::string line = "The signature of " + request.destFolder + kName +
                           ": its trusted comment carries no time or file name, so no replay protection applies";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "said once per download";
  // Without a time in the comment, the registry stays empty.
  EXPECT_EQ(Recorded(), std::nullopt) << "no time to record";
}

TEST_F(ReplayedReleaseTest, TheAcceptedTimeIsRecordedOnlyOnceTheInstallerIsInPlaceOutlivesTheProcessAndNeverFalls) {
  zeftest::ProductLogFolder productLog;
  Serve(body, current, "\"v2\"");
  {
    SCOPED_TRACE("the installer cannot be put in place");
    Reset();
    const std::string destination = request.destFolder;
    // A regular file sits where the destination folder would go, so the verified installer cannot
    // be placed.
    TestTempFolder::Write(temp.path() + "blocked", "a file where the folder should be");
    request.destFolder = temp.path() + "blocked/";
    EXPECT_FALSE(RunDownload());
    request.destFolder = destination;
    // The signature did verify, yet nothing is recorded because the installer never reached its
    // place.
    EXPECT_NE(DownloadLog().find(std::string(kName) + " is signed by the maker"), std::string::npos) << DownloadLog();
    EXPECT_EQ(Recorded(), std::nullopt);
  }

  // Another process, the engine's command-line harness, accepts the newer release.
  Reset();
  // The harness reads the maker's key from this environment variable.
  home.Set("ZEF_FETCH_SIGNING_KEYS", maker.PublicKeyLine());
  // Runs the command-line harness with the address, both folders, the file name and 4 segments,
  // then waits for it to exit with status 0.
  const int pid = zeftest::SpawnProgram(ZEF_FETCH_PATH, {kUrl, request.tempFolder, request.destFolder, kName, "4"});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(zeftest::WaitChild(pid), 0);
  EXPECT_TRUE(Output() == body);
  // The time the other process accepted is in this user's registry.
  EXPECT_EQ(Recorded(), std::to_string(currentAt));

  // This process, with a controller of its own, refuses the older release.
  Reset();
  Serve(old, oldSigned, "\"v1\"");
  SessionReport report;
  EXPECT_FALSE(RunDownload(&report));
  // This process refuses the older release against the time recorded by the other process.
  ExpectRefused(report, "signed 30 days before the release already installed", productLog);

  // The same release again, and one whose comment names no time, leave the recorded time as it is.
  for (const std::string& signature : {current, SignedAs(body, kName, "Quorvel 1.2")}) {
    Reset();
    Serve(body, signature, "\"v2\"");
    ASSERT_TRUE(RunDownload());
    // Neither the same time again nor a comment without a time changes the record.
    EXPECT_EQ(Recorded(), std::to_string(currentAt));
  }
}

}  // namespace
