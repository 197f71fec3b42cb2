#include "engine/resume_plan.h"

#include <gtest/gtest.h>

#include "engine/part_files.h"
#include "engine/segment_split.h"
#include "engine/test_temp_folder.h"
#include "platform/profile/profile.h"

namespace {

class ResumePlanTest : public ::testing::Test {
 protected:
  // What a fresh plan of a 10-byte file in 4 segments writes.
  void WriteFresh(uint64_t size = 10, uint32_t count = 4, const std::string& etag = "\"v1\"") {
    state.WriteHeader("http://h/Quorvel.exe", size, count, etag);
    std::vector<SegmentRange> ranges;
    for (uint32_t i = 0; i < count; ++i) ranges.push_back(SplitSegment(size, count, i));
    state.WritePlan(count, ranges);
  }
  void Set(const std::string& key, const std::string& value) {
    platform::profile::WriteString(state.Path(), "Quorvel.exe", key, value);
  }

  TestTempFolder temp;
  CResumeStateFile state{temp.path() + "Quorvel.exe.ini", "Quorvel.exe"};
};

TEST_F(ResumePlanTest, TheFileHoldsEveryKeyInItsOrder) {
  WriteFresh();
  state.WriteDownloaded(4, 1, 2);
  const std::string text = TestTempFolder::Read(state.Path());
  const char* keys[] = {"[Quorvel.exe]",
                        "SourceUrl=http://h/Quorvel.exe",
                        "FullFileSize=10",
                        "NOOFPARTS=4",
                        "ETAG=\"v1\"",
                        "PARTS_4_0_ASSIGNEDSIZE=2",
                        "PARTS_4_0_BYTERANGESTART=0",
                        "PARTS_4_0_BYTERANGEEND=1",
                        "PARTS_4_3_ASSIGNEDSIZE=4",
                        "PARTS_4_3_BYTERANGESTART=6",
                        "PARTS_4_3_BYTERANGEEND=9",
                        "PARTS_4_1_DOWNLOADEDSIZE=2"};
  size_t at = 0;
  for (const char* key : keys) {
    const size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in\n" << text;
    at = found;
  }
}

TEST_F(ResumePlanTest, AWholeStateReadsBack) {
  WriteFresh();
  state.WriteDownloaded(4, 0, 2);
  state.WriteDownloaded(4, 3, 1);
  std::optional<ResumePlan> plan = ReadResumePlan(state);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->sourceUrl, "http://h/Quorvel.exe");
  EXPECT_EQ(plan->fullSize, 10u);
  EXPECT_EQ(plan->count, 4u);
  EXPECT_EQ(plan->etag, "v1");  // profile reads drop enclosing quotes; RecordedValidator allows for it
  ASSERT_EQ(plan->segments.size(), 4u);
  EXPECT_EQ(plan->segments[0].downloaded, 2u);
  EXPECT_EQ(plan->segments[1].downloaded, 0u);
  EXPECT_EQ(plan->segments[3].start, 6);
  EXPECT_EQ(plan->segments[3].end, 9);
  EXPECT_EQ(plan->segments[3].assigned, 4u);
  EXPECT_EQ(plan->segments[3].downloaded, 1u);
}

// Sizes, offsets and counts past 2 and 4 GiB go out as plain decimal text and read back whole; a
// state written before sizes were 64-bit (the same keys, the same text) reads as it always did.
TEST_F(ResumePlanTest, SizesAboveFourGibibytesRoundTripAndOlderStatesStillRead) {
  constexpr uint64_t kSize = 5368709123;  // 5 GiB and 3 bytes
  WriteFresh(kSize, 4);
  state.WriteDownloaded(4, 1, 1342177279);
  state.WriteDownloaded(4, 3, 1342177283);
  const std::string text = TestTempFolder::Read(state.Path());
  for (const char* line : {"FullFileSize=5368709123\n", "PARTS_4_3_BYTERANGESTART=4026531840\n",
                           "PARTS_4_3_BYTERANGEEND=5368709122\n", "PARTS_4_3_ASSIGNEDSIZE=1342177283\n",
                           "PARTS_4_1_DOWNLOADEDSIZE=1342177279\n", "PARTS_4_3_DOWNLOADEDSIZE=1342177283\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  std::optional<ResumePlan> plan = ReadResumePlan(state);
  ASSERT_TRUE(plan) << text;
  EXPECT_EQ(plan->fullSize, kSize);
  ASSERT_EQ(plan->segments.size(), 4u);
  EXPECT_EQ(plan->segments[1].downloaded, 1342177279u);
  EXPECT_EQ(plan->segments[3].start, 4026531840);
  EXPECT_EQ(plan->segments[3].end, 5368709122);
  EXPECT_EQ(plan->segments[3].assigned, 1342177283u);
  EXPECT_EQ(plan->segments[3].downloaded, 1342177283u);

  // One segment: its count passes 2^32, and a count past its size is still damage.
  TestTempFolder::Write(state.Path(), "");
  WriteFresh(kSize, 1);
  state.WriteDownloaded(1, 0, 4294967297);
  plan = ReadResumePlan(state);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->segments[0].end, 5368709122);
  EXPECT_EQ(plan->segments[0].downloaded, 4294967297u);
  state.WriteDownloaded(1, 0, kSize + 1);
  EXPECT_FALSE(ReadResumePlan(state));

  // As the 32-bit build wrote it (CRLF lines, values below 2 GiB).
  TestTempFolder::Write(state.Path(),
                        "[Quorvel.exe]\r\nSourceUrl=http://h/Quorvel.exe\r\nFullFileSize=2147483647\r\n"
                        "NOOFPARTS=2\r\nETAG=\"v1\"\r\nLASTMODIFIED=\r\n"
                        "PARTS_2_0_ASSIGNEDSIZE=1073741823\r\nPARTS_2_0_BYTERANGESTART=0\r\n"
                        "PARTS_2_0_BYTERANGEEND=1073741822\r\n"
                        "PARTS_2_1_ASSIGNEDSIZE=1073741824\r\nPARTS_2_1_BYTERANGESTART=1073741823\r\n"
                        "PARTS_2_1_BYTERANGEEND=2147483646\r\n"
                        "PARTS_2_0_DOWNLOADEDSIZE=1073741823\r\nPARTS_2_1_DOWNLOADEDSIZE=5000\r\n");
  plan = ReadResumePlan(state);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->fullSize, 2147483647u);
  EXPECT_EQ(plan->count, 2u);
  EXPECT_EQ(plan->etag, "v1");
  EXPECT_EQ(plan->segments[0].downloaded, 1073741823u);
  EXPECT_EQ(plan->segments[1].start, 1073741823);
  EXPECT_EQ(plan->segments[1].end, 2147483646);
  EXPECT_EQ(plan->segments[1].downloaded, 5000u);
}

TEST_F(ResumePlanTest, DamagedStatesAreRefused) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"NOOFPARTS", "0"},
      {"NOOFPARTS", "-4"},
      {"NOOFPARTS", "11"},  // more segments than bytes
      {"NOOFPARTS", "1000000"},
      {"NOOFPARTS", "garbage"},
      {"NOOFPARTS", "3"},  // the segment keys are for 4
      {"FullFileSize", "0"},
      {"FullFileSize", "-10"},
      {"FullFileSize", "11"},  // sizes no longer add up
      {"FullFileSize", "99999999999"},
      {"PARTS_4_1_ASSIGNEDSIZE", "3"},
      {"PARTS_4_1_ASSIGNEDSIZE", "0"},
      {"PARTS_4_2_BYTERANGESTART", "5"},
      {"PARTS_4_3_BYTERANGEEND", "10"},
      {"PARTS_4_0_DOWNLOADEDSIZE", "3"},  // more than assigned
      {"PARTS_4_0_DOWNLOADEDSIZE", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    TestTempFolder::Write(state.Path(), "");
    WriteFresh();
    Set(c.key, c.value);
    EXPECT_FALSE(ReadResumePlan(state));
  }
  TestTempFolder::Write(state.Path(), "\x01\x02 not an ini file at all \xff\n[[[\n=\n");
  EXPECT_FALSE(ReadResumePlan(state));
  TestTempFolder::Write(state.Path(), "");
  EXPECT_FALSE(ReadResumePlan(state));
}

// The state keeps "v1" as v1 (the profile drops surrounding quotes); what goes into If-Range is
// always the recorded validator.
TEST_F(ResumePlanTest, OnlyEqualValidatorsResumeAndIfRangeCarriesTheRecordedOne) {
  constexpr const char* kDate = "Sat, 12 Dec 2026 10:00:00 GMT";
  constexpr const char* kLater = "Sat, 12 Dec 2026 11:00:00 GMT";
  struct Case {
    const char* storedTag;
    const char* storedDate;
    const char* serverTag;
    const char* serverDate;
    std::optional<std::string> expected;
  };
  const std::optional<std::string> refused;
  const Case cases[] = {
      {"v1", "", "\"v1\"", "", "\"v1\""},
      {"v1", kDate, "\"v1\"", kDate, "\"v1\""},
      {"v1", "", "v1", "", ""},  // a bare tag is no entity tag: a server would read it as a date
      {"v1", "", "\"v10\"", "", refused},
      {"v1", "", "\"xv1\"", "", refused},
      {"v10", "", "\"v1\"", "", refused},
      {"V1", "", "\"v1\"", "", refused},
      {"v1", "", "", "", refused},  // the tag is gone: nothing shows the file is the same
      {"v1", kDate, "\"v1\"", kLater, refused},
      {"W/\"v1\"", "", "W/\"v1\"", "", ""},  // the same weak tag: never in If-Range
      {"W/\"v1\"", kDate, "W/\"v1\"", kDate, ""},
      {"W/\"v1\"", "", "W/\"v10\"", "", refused},
      {"W/\"v1\"", "", "\"v1\"", "", refused},
      {"", kDate, "", kDate, kDate},
      {"", kDate, "\"v2\"", kDate, kDate},  // a tag learnt later never goes out
      {"", kDate, "", kLater, refused},
      {"", kDate, "", "", refused},
      {"", "", "\"v2\"", kDate, ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordedValidator(c.storedTag, c.storedDate, c.serverTag, c.serverDate), c.expected)
        << c.storedTag << " / " << c.storedDate << " against " << c.serverTag << " / " << c.serverDate;
  }
}

TEST_F(ResumePlanTest, ATagWithALineBreakIsNotStored) {
  EXPECT_FALSE(state.WriteHeader("http://h/f", 10, 4, "\"a\"\r\nX-Injected: 1"));
  EXPECT_EQ(state.ETag(), "");
  EXPECT_EQ(state.FullFileSize(), 10);
  EXPECT_EQ(TestTempFolder::Read(state.Path()).find("X-Injected"), std::string::npos);
}

TEST_F(ResumePlanTest, PartFilesMustHoldTheirRecordedBytes) {
  WriteFresh();
  state.WriteDownloaded(4, 0, 2);
  state.WriteDownloaded(4, 3, 3);
  ResumePlan plan = *ReadResumePlan(state);
  const auto part = [&](uint32_t i) { return PartFileName(temp.path(), "Quorvel.exe", 4, i); };
  TestTempFolder::Write(part(0), "ab");
  TestTempFolder::Write(part(3), "gh");
  EXPECT_FALSE(CheckPartFiles(plan, temp.path(), "Quorvel.exe"));
  TestTempFolder::Write(part(3), "ghij");  // longer than recorded is fine: the tail is rewritten
  EXPECT_TRUE(CheckPartFiles(plan, temp.path(), "Quorvel.exe"));
  std::filesystem::remove(part(0));
  EXPECT_FALSE(CheckPartFiles(plan, temp.path(), "Quorvel.exe"));
}

}  // namespace

namespace {

// A 100-byte file in 4 ranges (25 each); shared work cut bytes 40..49 off range 1, then 90..99
// off range 3 (which piece 4 leaves at 40..49 to range 1's worker).
class SplitStateTest : public ResumePlanTest {
 protected:
  void WriteSplitState() {
    WriteFresh(100, 4);
    ASSERT_TRUE(state.WriteSplit(4, 1, 25, 39, 4, 40, 49, 1));
    ASSERT_TRUE(state.WriteSplit(4, 3, 75, 89, 5, 90, 99, 2));
    state.WriteDownloaded(4, 1, 15);
    state.WriteDownloaded(4, 4, 3);
    Set("DATAFILE", "1");
  }
};

TEST_F(SplitStateTest, ExtraPiecesReadBackBesideTheRangesTheyWereCutFrom) {
  WriteSplitState();
  const std::string text = TestTempFolder::Read(state.Path());
  for (const char* key : {"PARTS_4_1_ASSIGNEDSIZE=15", "PARTS_4_1_BYTERANGEEND=39", "PARTS_4_4_BYTERANGESTART=40",
                          "PARTS_4_4_BYTERANGEEND=49", "PARTS_4_4_ASSIGNEDSIZE=10", "PARTS_4_5_BYTERANGESTART=90",
                          "EXTRAPARTS=2"})
    EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;
  std::optional<ResumePlan> plan = ReadResumePlan(state);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->count, 4u);
  ASSERT_EQ(plan->segments.size(), 6u);
  EXPECT_EQ(plan->segments[1].end, 39);
  EXPECT_EQ(plan->segments[1].assigned, 15u);
  EXPECT_EQ(plan->segments[1].downloaded, 15u);
  EXPECT_EQ(plan->segments[4].start, 40);
  EXPECT_EQ(plan->segments[4].downloaded, 3u);
  EXPECT_EQ(plan->segments[5].assigned, 10u);
}

// A reader that ignores EXTRAPARTS (a build before shared work) sees ranges that no longer add up
// to the file, and so does this one whenever the pieces and the ranges disagree: it starts afresh.
TEST_F(SplitStateTest, RangesThatDoNotAddUpAreRefused) {
  const std::pair<const char*, const char*> damages[] = {
      {"EXTRAPARTS", "0"},                      // the extra pieces ignored: bytes 40..49 and 90..99 missing
      {"EXTRAPARTS", "1"},                      // one piece forgotten
      {"EXTRAPARTS", "3"},                      // a piece that was never cut
      {"EXTRAPARTS", "-1"},
      {"PARTS_4_4_BYTERANGESTART", "38"},       // overlaps range 1
      {"PARTS_4_4_ASSIGNEDSIZE", "11"},         // not its range's size
      {"PARTS_4_1_BYTERANGEEND", "30"},         // a gap before piece 4
      {"PARTS_4_1_BYTERANGESTART", "24"},       // a range of the split that moved its start
      {"PARTS_4_4_DOWNLOADEDSIZE", "11"},       // more than assigned
      {"DATAFILE", "0"},                        // pieces in the part-file layout
  };
  for (const auto& [key, value] : damages) {
    WriteSplitState();
    ASSERT_TRUE(ReadResumePlan(state)) << key;
    Set(key, value);
    EXPECT_FALSE(ReadResumePlan(state)) << key << "=" << value;
  }
}

}  // namespace

namespace {

// A 100-byte file fetched by 4 segments in file order, in 8 pieces on a 4-byte alignment: the
// ranges are the first four pieces (0..11, 12..23, 24..35, 36..47), the extra pieces the rest.
class FileOrderStateTest : public ResumePlanTest {
 protected:
  void WriteFileOrderState() {
    TestTempFolder::Write(state.Path(), "");
    state.WriteHeader("http://h/Quorvel.exe", 100, 4, "\"v1\"");
    std::vector<SegmentRange> pieces;
    for (uint32_t i = 0; i < 8; ++i) pieces.push_back(FileOrderPiece(100, 8, i, 4));
    state.WritePlan(4, pieces);
    state.WriteDownloaded(4, 0, 12);
    state.WriteDownloaded(4, 5, 3);
  }
};

TEST_F(FileOrderStateTest, PiecesInFileOrderReadBackAndEveryRuleThatKeepsThePlanSafeStillHolds) {
  WriteFileOrderState();
  EXPECT_NE(TestTempFolder::Read(state.Path()).find("EXTRAPARTS=4"), std::string::npos);
  std::optional<ResumePlan> plan = ReadResumePlan(state);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->segments.size(), 8u);
  const int64_t starts[] = {0, 12, 24, 36, 48, 60, 72, 84};
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(plan->segments[i].start, starts[i]) << i;
    EXPECT_EQ(plan->segments[i].end, i + 1 < 8 ? starts[i + 1] - 1 : 99) << i;
  }
  EXPECT_EQ(plan->segments[0].downloaded, 12u);
  EXPECT_EQ(plan->segments[5].downloaded, 3u);

  using Keys = std::vector<std::pair<const char*, const char*>>;
  const std::pair<const char*, Keys> damages[] = {
      {"extra pieces ignored", {{"EXTRAPARTS", "0"}}},
      {"the last piece forgotten", {{"EXTRAPARTS", "3"}}},
      {"a gap", {{"PARTS_4_1_BYTERANGESTART", "13"}, {"PARTS_4_1_ASSIGNEDSIZE", "11"}}},
      {"an overlap", {{"PARTS_4_5_BYTERANGESTART", "58"}, {"PARTS_4_5_ASSIGNEDSIZE", "14"}}},
      {"past the end", {{"PARTS_4_7_BYTERANGEEND", "100"}, {"PARTS_4_7_ASSIGNEDSIZE", "17"}}},
      {"a size not its range's", {{"PARTS_4_1_ASSIGNEDSIZE", "13"}}},
      {"more than assigned", {{"PARTS_4_5_DOWNLOADEDSIZE", "13"}}},
      {"pieces in the part-file layout", {{"DATAFILE", "0"}}},
  };
  for (const auto& [what, keys] : damages) {
    WriteFileOrderState();
    for (const auto& [key, value] : keys) Set(key, value);
    EXPECT_FALSE(ReadResumePlan(state)) << what;
  }
}

// Without extra pieces the ranges must be the split's, even when they tile the file.
TEST_F(FileOrderStateTest, RangesOffTheSplitWithoutExtraPiecesAreRefused) {
  WriteFresh(100, 4);
  ASSERT_TRUE(ReadResumePlan(state));
  state.WritePlan(4, {{0, 11, 12}, {12, 23, 12}, {24, 35, 12}, {36, 99, 64}});
  EXPECT_FALSE(ReadResumePlan(state));
}

}  // namespace
