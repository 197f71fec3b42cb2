#include "engine/segment_joiner.h"

#include <gtest/gtest.h>

#include "engine/test_temp_folder.h"

namespace {

class SegmentJoinerTest : public ::testing::Test {
 protected:
  // Parts "ab", "cd", "ef", "ghij": 10 bytes assigned 2, 2, 2 and 4.
  void SetUp() override {
    const char* bytes[] = {"ab", "cd", "ef", "ghij"};
    for (int i = 0; i < 4; ++i) {
      PartToJoin part{true, temp.path() + "f_4_" + std::to_string(i) + ".tmp",
                      static_cast<uint32_t>(std::string(bytes[i]).size())};
      TestTempFolder::Write(part.path, bytes[i]);
      parts.push_back(part);
    }
    output = temp.path() + "out.bin";
  }
  JoinOutcome Join(uint32_t fullSize = 10, std::function<bool()> stop = nullptr) {
    return JoinPartFiles(parts, output, fullSize, stop, joined);
  }

  TestTempFolder temp;
  std::vector<PartToJoin> parts;
  std::string output;
  uint64_t joined = 0;
};

TEST_F(SegmentJoinerTest, JoinsInSegmentOrderReplacingAnExistingFile) {
  TestTempFolder::Write(output, "an older and much longer file");
  EXPECT_TRUE(VerifyPartSizes(parts, 10));
  EXPECT_EQ(Join(), JoinOutcome::Joined);
  EXPECT_EQ(TestTempFolder::Read(output), "abcdefghij");
  EXPECT_EQ(joined, 10u);
  // Parts stay for the session driver to clean up.
  EXPECT_TRUE(TestTempFolder::Exists(parts[0].path));
}

TEST_F(SegmentJoinerTest, VerificationCatchesShortPartsAndWrongTotals) {
  TestTempFolder::Write(parts[3].path, "ghi");
  EXPECT_FALSE(VerifyPartSizes(parts, 10));
  TestTempFolder::Write(parts[3].path, "ghij");
  EXPECT_FALSE(VerifyPartSizes(parts, 11));
  // A segment without a job is skipped by verification, so the total no longer adds up.
  parts[1].present = false;
  EXPECT_FALSE(VerifyPartSizes(parts, 10));
  EXPECT_TRUE(VerifyPartSizes(parts, 8));
}

TEST_F(SegmentJoinerTest, APartThatChangedLeavesNoPartialOutput) {
  TestTempFolder::Write(parts[2].path, "efX");
  EXPECT_EQ(Join(), JoinOutcome::PartUnusable);
  EXPECT_FALSE(TestTempFolder::Exists(output));

  TestTempFolder::Write(parts[2].path, "ef");
  parts[3].present = false;
  EXPECT_EQ(Join(), JoinOutcome::PartUnusable);
  EXPECT_FALSE(TestTempFolder::Exists(output));
}

TEST_F(SegmentJoinerTest, AStopRemovesThePartialOutput) {
  int reads = 0;
  EXPECT_EQ(Join(10, [&] { return ++reads > 3; }), JoinOutcome::Stopped);
  EXPECT_FALSE(TestTempFolder::Exists(output));
}

TEST_F(SegmentJoinerTest, AWrongTotalRemovesTheOutput) {
  EXPECT_EQ(Join(12), JoinOutcome::WrongSize);
  EXPECT_EQ(joined, 10u);
  EXPECT_FALSE(TestTempFolder::Exists(output));
}

TEST_F(SegmentJoinerTest, LargePartsAreCopiedWhole) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += static_cast<char>('a' + i % 26);
  TestTempFolder::Write(parts[3].path, big);
  parts[3].assignedSize = static_cast<uint32_t>(big.size());
  const uint32_t full = 6 + static_cast<uint32_t>(big.size());
  ASSERT_TRUE(VerifyPartSizes(parts, full));
  EXPECT_EQ(Join(full), JoinOutcome::Joined);
  EXPECT_EQ(TestTempFolder::Read(output), "abcdef" + big);
}

TEST_F(SegmentJoinerTest, AnOutputThatCannotBeCreatedWritesNothing) {
  output = temp.path() + "no-such-folder/out.bin";
  EXPECT_EQ(Join(), JoinOutcome::CannotCreateOutput);
}

}  // namespace
