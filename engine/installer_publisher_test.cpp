/*
 * Drives CInstallerPublisher on a real temporary folder. The fixture writes the installer's bytes
 * as the data file, builds a piece table that counted all of them, and sets no signing keys.
 * Publish runs StartDigest and JoinParts with an optional announced SHA-256. The tests cover
 * whole-file checks, an incomplete download, a digest mismatch and a successful publish with its
 * record.
 */
#include "engine/installer_publisher.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/part_files.h"
#include "engine/published_record.h"
#include "engine/test_temp_folder.h"

namespace {

constexpr const char* kName = "Quorvel.exe";
const std::string kBytes = "the installer's bytes";

// Computes the SHA-256 of a string and returns it as a byte vector, the same form the publisher
// compares against.
std::vector<uint8_t> Sha256Of(const std::string& bytes) {
  platform::Sha256 digest;
  digest.Update(bytes.data(), bytes.size());
  const platform::Sha256::Digest d = digest.Finish();
  return std::vector<uint8_t>(d.begin(), d.end());
}

class InstallerPublisherTest : public ::testing::Test {
 protected:
  InstallerPublisherTest() {
    target.sourceAddress = "http://127.0.0.1/Quorvel.exe";
    target.tempFolder = temp.path() + "temp/";
    target.fileName = kName;
    target.outputPath = temp.path() + kName;
    target.resumeStatePath = target.tempFolder + "Quorvel.exe.ini";
    target.resumeSection = kName;
    std::filesystem::create_directory(target.tempFolder);
  }

  // The data file as a whole download leaves it, and a piece table that counted all of it.
  std::shared_ptr<platform::DataFile> DataFile(const std::string& bytes = kBytes) {
    TestTempFolder::Write(DataFileName(target.tempFolder, kName), bytes);
    std::optional<platform::DataFile> file = platform::DataFile::Open(DataFileName(target.tempFolder, kName));
    return file ? std::make_shared<platform::DataFile>(std::move(*file)) : nullptr;
  }
  // Two pieces, each counted as far as it was assigned. For the 21 bytes of kBytes, half is 10, so
  // the pieces hold 10 and 11 bytes.
  static std::vector<CWorkSharer::PieceCount> Whole(uint64_t size) {
    const uint64_t half = size / 2;
    return {{0, half, half, half}, {static_cast<int64_t>(half), size - half, size - half, size - half}};
  }
  // SHA-256 is asked for only when a digest is announced. A fresh CWorkSharer supplies the
  // hasher's prefix.
  bool Publish(const std::vector<uint8_t>& announced) {
    std::shared_ptr<platform::DataFile> file = DataFile();
    if (!file) return false;
    DownloadDigests digests;
    if (!announced.empty()) digests.kinds = {platform::DigestKind::Sha256};
    publisher.StartDigest(digests, file, std::make_shared<CWorkSharer>());
    return publisher.JoinParts(file, Whole(kBytes.size()), kBytes.size(), announced);
  }

  TestTempFolder temp;
  DownloadTarget target;
  CFailureNotes notes;
  // The stop predicate never fires, so no test ends through a stop.
  CInstallerPublisher publisher{target, notes, [] { return false; }};
};

// Only a file whose every piece counted its whole range, and whose size is the file's, is whole.
TEST_F(InstallerPublisherTest, VerifyDownloaderAcceptsOnlyAWholeFile) {
  const uint64_t size = kBytes.size();
  std::shared_ptr<platform::DataFile> file = DataFile();
  ASSERT_TRUE(file);
  std::vector<CWorkSharer::PieceCount> shortPiece = Whole(size);
  // The pieces sum to one byte short of the file.
  shortPiece[1].counted -= 1;
  // The counts add up to the file, but one piece claims more than its range.
  std::vector<CWorkSharer::PieceCount> unevenPieces = Whole(size);
  unevenPieces[0].counted += 1;
  unevenPieces[1].counted -= 1;
  // Dropping the second piece leaves only 10 of the 21 bytes counted.
  std::vector<CWorkSharer::PieceCount> missingPiece = Whole(size);
  missingPiece.pop_back();
  struct Case {
    const char* name;
    const platform::DataFile* file;
    std::vector<CWorkSharer::PieceCount> counts;
    uint64_t fullSize;
    bool whole;
  };
  // "the file is shorter" claims 22 bytes, so the data file's 21-byte size fails the size test.
  const Case cases[] = {
      {"whole", file.get(), Whole(size), size, true},
      {"a short piece", file.get(), shortPiece, size, false},
      {"a piece missing", file.get(), missingPiece, size, false},
      {"uneven pieces", file.get(), unevenPieces, size, false},
      {"the file is shorter than the download", file.get(), Whole(size + 1), size + 1, false},
      {"no data file", nullptr, Whole(size), size, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CInstallerPublisher::VerifyDownloader(c.file, c.counts, c.fullSize), c.whole);
  }
}

TEST_F(InstallerPublisherTest, AnIncompleteDownloadIsNotPublished) {
  std::shared_ptr<platform::DataFile> file = DataFile();
  ASSERT_TRUE(file);
  std::vector<CWorkSharer::PieceCount> counts = Whole(kBytes.size());
  counts[0].counted -= 1;
  // No digest is announced, so only the piece counts stop the publish.
  EXPECT_FALSE(publisher.JoinParts(file, counts, kBytes.size(), {}));
  EXPECT_FALSE(TestTempFolder::Exists(target.outputPath));
  // A refused count leaves the data file in place for another try.
  EXPECT_TRUE(TestTempFolder::Exists(DataFileName(target.tempFolder, kName)));
}

// Bytes that are not the announced file are thrown away: keeping them would only publish them again.
TEST_F(InstallerPublisherTest, ADigestMismatchDiscardsTheBytesAndIsLasting) {
  // The resume state and the transfer log are both present beforehand: the first must go, the
  // second must stay.
  TestTempFolder::Write(target.resumeStatePath, "[Quorvel.exe]\n");
  TestTempFolder::Write(target.tempFolder + kTransferLogFileName, "log");
  EXPECT_FALSE(Publish(Sha256Of("another installer")));
  EXPECT_TRUE(publisher.Discarded());
  EXPECT_FALSE(TestTempFolder::Exists(target.outputPath));
  EXPECT_FALSE(TestTempFolder::Exists(DataFileName(target.tempFolder, kName)));
  EXPECT_FALSE(TestTempFolder::Exists(target.resumeStatePath));
  EXPECT_TRUE(TestTempFolder::Exists(target.tempFolder + kTransferLogFileName));
  EXPECT_TRUE(notes.Strongest().lasting);
  // The mismatch is found before the rename, so no published record is ever written.
  EXPECT_FALSE(LoadPublishedRecord(PublishedRecordName(target.tempFolder, kName)));
}

// In place under its name, the installer is known again by the record written before the rename.
TEST_F(InstallerPublisherTest, APublishedInstallerIsRecordedWithItsIdentity) {
  // The announced digest matches, so the file is published and its SHA-256 is kept for FileDigest.
  const std::vector<uint8_t> digest = Sha256Of(kBytes);
  ASSERT_TRUE(Publish(digest));
  EXPECT_FALSE(publisher.Discarded());
  EXPECT_EQ(TestTempFolder::Read(target.outputPath), kBytes);
  EXPECT_FALSE(TestTempFolder::Exists(DataFileName(target.tempFolder, kName)));
  EXPECT_EQ(publisher.FileDigest(platform::DigestKind::Sha256), std::optional<std::vector<uint8_t>>(digest));
  // Only the permission bits are compared, against the 0644 the publisher sets.
  const auto perms = std::filesystem::status(target.outputPath).permissions() & std::filesystem::perms::all;
  EXPECT_EQ(perms, std::filesystem::perms(0644));
  const std::optional<PublishedRecord> record = LoadPublishedRecord(PublishedRecordName(target.tempFolder, kName));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->output, target.outputPath);
  EXPECT_EQ(record->identity, platform::FileIdentityAt(target.outputPath));
  EXPECT_TRUE(StillPublished(*record));
  // A successful publish leaves no reason in the notes.
  EXPECT_FALSE(notes.Strongest().Known());
}

}  // namespace
