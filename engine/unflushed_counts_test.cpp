/*
 * Exercises CUnflushedCounts in a fresh temporary folder: a round trip with extra pieces and
 * owner-only permissions, refusals to save, and a table of files as found that Load must reject.
 */
#include "engine/unflushed_counts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/test_temp_folder.h"

namespace {

constexpr const char* kSection = "Quorvel.exe";
constexpr const char* kBoot = "0b9c1f4e-boot-one";

class UnflushedCountsTest : public ::testing::Test {
 protected:
  std::string Path() const { return temp.path() + "Quorvel.exe.written"; }
  CUnflushedCounts Counts(const std::string& bootId = kBoot) const { return CUnflushedCounts(Path(), kSection, bootId); }

  TestTempFolder temp;
};

TEST_F(UnflushedCountsTest, CountsSavedInThisBootReadBackOwnerOnly) {
  // Two segments and one extra piece give the keys PARTS_2_0, PARTS_2_1 and PARTS_2_2.
  ASSERT_TRUE(Counts().Save(2, {5, 7, 3}));
  EXPECT_EQ(Counts().Load(2, 1), (std::vector<uint64_t>{5, 7, 3}));
  // A reader that knows only the plan's ranges passes over the extra piece.
  EXPECT_EQ(Counts().Load(2), (std::vector<uint64_t>{5, 7}));
  // An extra piece cut after the last save: nothing known beyond its flushed count.
  EXPECT_EQ(Counts().Load(2, 2), (std::vector<uint64_t>{5, 7, 3, 0}));
  // Masking with perms::all keeps only the permission bits, so exactly the 0600 passed by Save is
  // compared.
  const auto perms = std::filesystem::status(Path()).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(UnflushedCountsTest, NothingIsSavedWithoutABootOrForFewerPiecesThanTheRanges) {
  // Both refusals return before anything is written, so the file is never created.
  EXPECT_FALSE(Counts("").Save(2, {5, 7}));
  // Three segments with two entries breaks the written.size() >= count precondition.
  EXPECT_FALSE(Counts().Save(3, {5, 7}));
  EXPECT_FALSE(TestTempFolder::Exists(Path()));
}

// Counts that cannot be told to be this boot's and this plan's are never trusted.
TEST_F(UnflushedCountsTest, CountsOfAnotherBootAnotherPlanOrADamagedFileAreNotUsed) {
  struct Case {
    const char* name;
    // Written verbatim, so a case can hold keys Save would never produce.
    std::string text;  // the file as found; empty: no file
    std::string bootId;
    uint32_t count;
    uint32_t extra;
    std::vector<uint64_t> expected;
  };
  const std::string head = std::string("[") + kSection + "]\nBOOTID=" + kBoot + "\n";
  const std::string two = head + "PARTS_2_0_WRITTENSIZE=5\nPARTS_2_1_WRITTENSIZE=7\n";
  // "saved without a boot" fails because the missing BOOTID reads as the empty default. "a damaged
  // extra piece" fails because only an empty extra key reads as 0. "above 32 bits" checks that
  // 4294967297 survives as a 64-bit count.
  const Case cases[] = {
      {"as saved", two, kBoot, 2, 0, {5, 7}},
      {"no file", "", kBoot, 2, 0, {}},
      {"another boot", two, "another-boot", 2, 0, {}},
      {"boot unknown now", two, "", 2, 0, {}},
      {"saved without a boot", "[Quorvel.exe]\nPARTS_2_0_WRITTENSIZE=5\nPARTS_2_1_WRITTENSIZE=7\n", kBoot, 2, 0, {}},
      {"another segment count", two, kBoot, 4, 0, {}},
      {"another section", "[Other.exe]\nBOOTID=" + std::string(kBoot) + "\nPARTS_2_0_WRITTENSIZE=5\n"
                          "PARTS_2_1_WRITTENSIZE=7\n", kBoot, 2, 0, {}},
      {"a range missing", head + "PARTS_2_0_WRITTENSIZE=5\n", kBoot, 2, 0, {}},
      {"a range empty", head + "PARTS_2_0_WRITTENSIZE=5\nPARTS_2_1_WRITTENSIZE=\n", kBoot, 2, 0, {}},
      {"not a number", head + "PARTS_2_0_WRITTENSIZE=5\nPARTS_2_1_WRITTENSIZE=7x\n", kBoot, 2, 0, {}},
      {"negative", head + "PARTS_2_0_WRITTENSIZE=-5\nPARTS_2_1_WRITTENSIZE=7\n", kBoot, 2, 0, {}},
      {"a damaged extra piece", two + "PARTS_2_2_WRITTENSIZE=abc\n", kBoot, 2, 1, {}},
      {"above 32 bits", head + "PARTS_2_0_WRITTENSIZE=4294967297\nPARTS_2_1_WRITTENSIZE=0\n", kBoot, 2, 0,
       {4294967297u, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed first so that a case with empty text finds no file left by the previous one.
    std::filesystem::remove(Path());
    if (!c.text.empty()) TestTempFolder::Write(Path(), c.text);
    EXPECT_EQ(Counts(c.bootId).Load(c.count, c.extra), c.expected);
  }
}

}  // namespace
