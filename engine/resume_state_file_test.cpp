/*
 * Checks the resume state kept in an INI-style file under a section named for the download. Header
 * values read back as written, and the DATAFILE key alone marks the bytes as moved into one data
 * file. A split rewrites a range and adds its piece in a single write, and a write whose callback
 * returns false leaves the file untouched. A path that cannot be reached fills LastFailure with a
 * reason.
 */
#include "engine/resume_state_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/test_temp_folder.h"

namespace {

class ResumeStateFileTest : public ::testing::Test {
 protected:
  TestTempFolder temp;
  // The second argument names the section: the hand-written file below opens with [Quorvel.exe].
  CResumeStateFile state{temp.path() + "Quorvel.exe.ini", "Quorvel.exe"};
};

TEST_F(ResumeStateFileTest, AHeaderReadsBackWithItsDigestAndTheDataFileKey) {
  EXPECT_FALSE(state.Exists());
  // WriteHeader also writes the DATAFILE key, so HoldsDataFile is true below without a separate
  // WriteDataFileKey call.
  ASSERT_TRUE(state.WriteHeader("http://h/Quorvel.exe", 10, 4, "v1", "Tue, 01 Apr 2025 10:00:00 GMT"));
  state.WriteSha256(std::string(64, 'a'));
  EXPECT_TRUE(state.Exists());
  EXPECT_EQ(state.SourceUrl(), "http://h/Quorvel.exe");
  EXPECT_EQ(state.FullFileSize(), 10);
  EXPECT_EQ(state.NoOfParts(), 4);
  EXPECT_EQ(state.ETag(), "v1");
  EXPECT_EQ(state.LastModified(), "Tue, 01 Apr 2025 10:00:00 GMT");
  EXPECT_EQ(state.Sha256(), std::string(64, 'a'));
  EXPECT_TRUE(state.HoldsDataFile());
  // No split has happened yet, so there are no pieces beyond the plan's four.
  EXPECT_EQ(state.ExtraParts(), 0);
  EXPECT_TRUE(state.LastFailure().reason.empty());
}

// A state of the part-file layout has no DATAFILE key until its bytes were moved.
TEST_F(ResumeStateFileTest, TheDataFileKeyAloneMarksAPartFileStateMoved) {
  // Header keys only, with no DATAFILE key, as the part-file layout leaves it.
  TestTempFolder::Write(state.Path(), "[Quorvel.exe]\nSourceUrl=http://h/Quorvel.exe\nFullFileSize=10\nNOOFPARTS=4\n");
  EXPECT_FALSE(state.HoldsDataFile());
  // Adding the key keeps the keys already there: FullFileSize still reads 10 afterwards.
  ASSERT_TRUE(state.WriteDataFileKey());
  EXPECT_TRUE(state.HoldsDataFile());
  EXPECT_EQ(state.FullFileSize(), 10);
}

TEST_F(ResumeStateFileTest, ADateWithALineBreakIsNotStoredButTheRestIs) {
  // WriteHeader reports false when the date holds CR/LF, yet ETag and the DATAFILE key are still
  // written; the date reads back empty and the text after the break never reaches the file.
  EXPECT_FALSE(state.WriteHeader("http://h/f", 10, 4, "v1", "Tue\r\nX-Injected: 1"));
  EXPECT_EQ(state.LastModified(), "");
  EXPECT_EQ(state.ETag(), "v1");
  EXPECT_TRUE(state.HoldsDataFile());
  EXPECT_EQ(TestTempFolder::Read(state.Path()).find("X-Injected"), std::string::npos);
}

// A split is one write: the cut range and its new piece are never seen apart.
TEST_F(ResumeStateFileTest, ASplitLowersTheCutRangeAndAddsThePieceTogether) {
  state.WriteHeader("http://h/f", 100, 4, "v1");
  // Four ranges of 25 bytes each over 100 bytes, given as start, end and assigned size.
  state.WritePlan(4, {{0, 24, 25}, {25, 49, 25}, {50, 74, 25}, {75, 99, 25}});
  state.WriteDownloaded(4, 1, 9);
  // Segment 1 (25..49, 9 bytes done) keeps 25..39, so its assigned size falls from 25 to 15 while
  // its 9 bytes stay. New piece 4 covers 40..49, 10 bytes, none downloaded, and the extra count
  // reads 1.
  ASSERT_TRUE(state.WriteSplit(4, 1, 25, 39, 4, 40, 49, 1));
  EXPECT_EQ(state.RangeEnd(4, 1), 39);
  EXPECT_EQ(state.AssignedSize(4, 1), 15);
  EXPECT_EQ(state.Downloaded(4, 1), 9);
  EXPECT_EQ(state.RangeStart(4, 4), 40);
  EXPECT_EQ(state.RangeEnd(4, 4), 49);
  EXPECT_EQ(state.AssignedSize(4, 4), 10);
  EXPECT_EQ(state.Downloaded(4, 4), 0);
  EXPECT_EQ(state.ExtraParts(), 1);

  // Not wanted any more (the attempt was given up on): nothing of it lands.
  EXPECT_FALSE(state.WriteSplit(4, 3, 75, 89, 5, 90, 99, 2, [] { return false; }));
  EXPECT_FALSE(state.WriteDownloaded(4, 0, 20, [] { return false; }));
  EXPECT_EQ(state.RangeEnd(4, 3), 99);
  EXPECT_EQ(state.AssignedSize(4, 5), 0);
  EXPECT_EQ(state.ExtraParts(), 1);
  EXPECT_EQ(state.Downloaded(4, 0), 0);
  // A write turned down by its callback is not a failure, so no reason is recorded.
  EXPECT_TRUE(state.LastFailure().reason.empty());
}

TEST_F(ResumeStateFileTest, AWriteThatCannotReachTheFileSaysWhy) {
  // The folder does not exist, so the write cannot open the file.
  CResumeStateFile lost(temp.path() + "no-such-folder/Quorvel.exe.ini", "Quorvel.exe");
  EXPECT_FALSE(lost.WriteDownloaded(4, 0, 1));
  EXPECT_FALSE(lost.LastFailure().reason.empty());
  CResumeStateFile header(temp.path() + "no-such-folder/Quorvel.exe.ini", "Quorvel.exe");
  header.WriteHeader("http://h/f", 10, 4, "v1");
  EXPECT_FALSE(header.LastFailure().reason.empty());
  // A header that failed leaves no file, so reads give 0.
  EXPECT_FALSE(header.Exists());
  EXPECT_EQ(header.FullFileSize(), 0);
}

}  // namespace
