/*
 * Writes a real file in a temporary folder, takes its identity, and checks that a saved record
 * reads back with owner-only permissions, that records with a line break or an empty field are
 * refused and leave no file, that damaged or absent record files load as none, and that
 * StillPublished turns false once the name is removed, replaced, written over, made a link or a
 * folder.
 */
#include "engine/published_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/test_temp_folder.h"
#include "platform/fs/data_file.h"

namespace {

class PublishedRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestTempFolder::Write(output, "the installer");
    record = PublishedRecord{output, platform::FileIdentityAt(output)};
    // With an empty identity StillPublished is false for every record, so the later checks would
    // prove nothing.
    ASSERT_FALSE(record.identity.empty());
  }

  TestTempFolder temp;
  const std::string recordPath = temp.path() + "Quorvel.exe.published";
  const std::string output = temp.path() + "Quorvel.exe";
  PublishedRecord record;
};

TEST_F(PublishedRecordTest, ARecordReadsBackAndNamesTheFileItWasWrittenFor) {
  ASSERT_TRUE(SavePublishedRecord(recordPath, record));
  const std::optional<PublishedRecord> loaded = LoadPublishedRecord(recordPath);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->output, output);
  EXPECT_EQ(loaded->identity, record.identity);
  EXPECT_TRUE(StillPublished(*loaded));
  const auto perms = std::filesystem::status(recordPath).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(PublishedRecordTest, ARecordThatWouldReadBackAsAnotherIsNotWritten) {
  // The first one, if written, would put a second IDENTITY line of its own into the file.
  const PublishedRecord refused[] = {
      {output + "\nIDENTITY=1:2:3:4", record.identity},
      {output, record.identity + "\n"},
      {"", record.identity},
      {output, ""},
  };
  for (const PublishedRecord& r : refused) {
    SCOPED_TRACE(r.output + " / " + r.identity);
    EXPECT_FALSE(SavePublishedRecord(recordPath, r));
    // The checks come before anything is written, so a refused record leaves no file behind.
    EXPECT_FALSE(TestTempFolder::Exists(recordPath));
  }
}

TEST_F(PublishedRecordTest, ADamagedRecordIsNone) {
  const std::string identity = "IDENTITY=" + record.identity + "\n";
  const std::pair<const char*, std::string> damaged[] = {
      {"empty", ""},
      {"no output", identity},
      {"no identity", "OUTPUT=" + output + "\n"},
      {"empty output", "OUTPUT=\n" + identity},
      {"empty identity", "OUTPUT=" + output + "\nIDENTITY=\n"},
      {"keys not at a line's start", " OUTPUT=" + output + "\n " + identity},
  };
  for (const auto& [name, text] : damaged) {
    SCOPED_TRACE(name);
    TestTempFolder::Write(recordPath, text);
    EXPECT_FALSE(LoadPublishedRecord(recordPath));
  }
  // With no file at all, the read does not succeed and the load gives none.
  std::filesystem::remove(recordPath);
  EXPECT_FALSE(LoadPublishedRecord(recordPath));
}

// Only the very file the run put there counts as published: whatever took its name since does not.
TEST_F(PublishedRecordTest, AnotherFileUnderTheNameIsNotThePublishedOne) {
  const std::string held = temp.path() + "held";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"removed", [&] { std::filesystem::remove(output); }},
      // The old file is kept under another name so that its inode cannot be handed to the new one.
      {"replaced by another file", [&] {
         std::filesystem::rename(output, held);
         TestTempFolder::Write(output, "the installer");
       }},
      {"written over", [&] { TestTempFolder::Write(output, "another installer, longer"); }},
      {"a link to the published file", [&] {
         // Renaming first keeps the published file alive, so the link points at the very file
         // recorded.
         std::filesystem::rename(output, held);
         std::filesystem::create_symlink(held, output);
       }},
      {"a folder", [&] {
         std::filesystem::remove(output);
         std::filesystem::create_directory(output);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have left a folder at the name, and a file under the held name.
    std::filesystem::remove_all(output);
    std::filesystem::remove(held);
    TestTempFolder::Write(output, "the installer");
    // Each case starts from a fresh file whose identity the record takes again.
    record.identity = platform::FileIdentityAt(output);
    ASSERT_TRUE(StillPublished(record));
    c.change();
    EXPECT_FALSE(StillPublished(record));
  }
  // An empty identity never counts as published, even while the file is in place.
  EXPECT_FALSE(StillPublished(PublishedRecord{output, ""}));
}

}  // namespace
