#include "engine/download_planner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/part_files.h"
#include "engine/resume_state_file.h"
#include "engine/segment_split.h"
#include "engine/test_temp_folder.h"
#include "platform/profile/profile.h"

namespace {

constexpr const char* kName = "Quorvel.exe";
constexpr uint64_t kLarge = uint64_t{4} << 20;  // enough bytes for four ranges

class DownloadPlannerTest : public ::testing::Test {
 protected:
  DownloadPlannerTest() {
    target.sourceAddress = "http://127.0.0.1/Quorvel.exe";
    target.tempFolder = temp.path();
    target.fileName = kName;
    target.outputPath = temp.path() + "Quorvel-out.exe";
    target.resumeStatePath = temp.path() + "Quorvel.exe.ini";
    target.resumeSection = kName;
  }

  CDownloadPlanner Planner(const std::string& bootId = "boot-one") {
    CDownloadPlanner::Settings settings;
    settings.bootId = [bootId] { return bootId; };
    return CDownloadPlanner(target, notes, [] { return false; }, settings);
  }
  static ServerFileInfo Info(uint64_t size, const std::string& tag = "\"v1\"", bool ranges = true) {
    ServerFileInfo info;
    info.fileSize = static_cast<int64_t>(size);
    info.versionTag = tag;
    info.servesRanges = ranges;
    return info;
  }
  std::string DataFile() const { return DataFileName(temp.path(), kName); }
  CResumeStateFile State() const { return CResumeStateFile(target.resumeStatePath, kName); }

  TestTempFolder temp;
  DownloadTarget target;
  CFailureNotes notes;
};

// A fresh plan splits only when the server serves ranges and something tells two versions apart;
// the plan is on record and the data file has its room before the plan is handed out.
TEST_F(DownloadPlannerTest, AFreshPlanSplitsOnlyWhatCanBeSplitSafely) {
  struct Case {
    const char* name;
    ServerFileInfo info;
    bool digested;
    uint32_t count;
    uint32_t pieces;
    std::string ifRange;
    bool mayContinueRange;
  };
  ServerFileInfo announced = Info(kLarge, "");
  announced.sha256.assign(32, 0xab);
  const Case cases[] = {
      {"ranges and a version", Info(kLarge), false, 4, 4, "\"v1\"", true},
      {"no ranges", Info(kLarge, "\"v1\"", false), false, 1, 1, "\"v1\"", true},
      {"no version and no digest", Info(kLarge, ""), false, 1, 1, "", false},
      {"a weak version only", Info(kLarge, "W/\"v1\""), false, 1, 1, "", false},
      {"no version but a digest", announced, false, 4, 4, "", true},
      {"fewer bytes than ranges", Info(3), false, 3, 3, "\"v1\"", true},
      {"in file order", Info(uint64_t{64} << 20), true, 4, 8, "\"v1\"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadPlan plan;
    ASSERT_TRUE(Planner().Fresh(c.info, 4, c.digested, plan));
    EXPECT_FALSE(plan.resumed);
    EXPECT_EQ(plan.count, c.count);
    EXPECT_EQ(plan.fullSize, static_cast<uint64_t>(c.info.fileSize));
    ASSERT_EQ(plan.pieces.size(), c.pieces);
    EXPECT_EQ(plan.ifRange, c.ifRange);
    EXPECT_EQ(plan.mayContinueRange, c.mayContinueRange);
    ASSERT_TRUE(plan.dataFile);
    EXPECT_EQ(plan.dataFile->Size(), std::optional<uint64_t>(plan.fullSize));
    ASSERT_TRUE(plan.unflushed);
    // The pieces tile the file, and the resume state holds the same plan.
    int64_t next = 0;
    for (const PlannedPiece& piece : plan.pieces) {
      EXPECT_EQ(piece.start, next);
      EXPECT_EQ(piece.assigned, static_cast<uint64_t>(piece.end - piece.start + 1));
      EXPECT_EQ(piece.downloaded, 0u);
      next = piece.end + 1;
    }
    EXPECT_EQ(next, c.info.fileSize);
    const std::optional<ResumePlan> recorded = Planner().ReadResume();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->count, c.count);
    ASSERT_EQ(recorded->segments.size(), c.pieces);
    EXPECT_EQ(recorded->segments.back().end, plan.pieces.back().end);
    EXPECT_EQ(recorded->sha256, c.info.sha256);
    plan = DownloadPlan{};
    Planner().Discard();
  }
}

TEST_F(DownloadPlannerTest, AFileLargerThanTheDiskIsNotPlanned) {
  CDownloadPlanner::Settings settings;
  settings.diskSize = [](const std::string&) { return std::optional<uint64_t>(kLarge - 1); };
  CDownloadPlanner planner(target, notes, [] { return false; }, settings);
  DownloadPlan plan;
  EXPECT_FALSE(planner.Fresh(Info(kLarge), 4, false, plan));
  EXPECT_TRUE(notes.Strongest().Known());
  EXPECT_FALSE(TestTempFolder::Exists(DataFile()));
  EXPECT_FALSE(planner.HasResumeState());
}

// The bytes on disk are taken up only for the very file they came from.
TEST_F(DownloadPlannerTest, AResumeIsRefusedForAnotherSizeOrVersion) {
  {
    DownloadPlan fresh;
    ServerFileInfo info = Info(kLarge);
    info.sha256.assign(32, 0xab);
    ASSERT_TRUE(Planner().Fresh(info, 4, false, fresh));
  }
  State().WriteDownloaded(4, 1, 100);
  struct Case {
    const char* name;
    ServerFileInfo info;
    CDownloadPlanner::Outcome outcome;
  };
  ServerFileInfo otherDigest = Info(kLarge);
  otherDigest.sha256.assign(32, 0xcd);
  ServerFileInfo sameDigest = Info(kLarge);
  sameDigest.sha256.assign(32, 0xab);
  const Case cases[] = {
      {"another size", Info(kLarge + 1), CDownloadPlanner::Outcome::Refused},
      // With the digest recorded another tag of the same size may be another machine's copy: the
      // bytes are kept and the digest judges the whole (without a digest it is refused, as the
      // controller's tests show).
      {"another tag, the digest recorded", Info(kLarge, "\"v2\""), CDownloadPlanner::Outcome::Planned},
      {"a longer tag, the digest recorded", Info(kLarge, "\"v10\""), CDownloadPlanner::Outcome::Planned},
      {"another digest", otherDigest, CDownloadPlanner::Outcome::Refused},
      {"the same file", sameDigest, CDownloadPlanner::Outcome::Planned},
      {"the same file, no digest announced now", Info(kLarge), CDownloadPlanner::Outcome::Planned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ResumePlan> state = Planner().ReadResume();
    ASSERT_TRUE(state);
    ServerFileInfo info = c.info;
    DownloadPlan plan;
    EXPECT_EQ(Planner().Resume(*state, info, plan), c.outcome);
    if (c.outcome != CDownloadPlanner::Outcome::Planned) continue;
    EXPECT_TRUE(plan.resumed);
    // The whole file is checked: the ranges go without a validator, so every machine answers.
    EXPECT_EQ(plan.ifRange, "");
    ASSERT_EQ(plan.pieces.size(), 4u);
    EXPECT_EQ(plan.pieces[1].downloaded, 100u);
    // The digest recorded with the bytes is the one the finished file is checked against.
    EXPECT_EQ(info.sha256, std::vector<uint8_t>(32, 0xab));
  }
  // A state written for another address is none.
  target.sourceAddress = "http://127.0.0.1/Other.exe";
  EXPECT_FALSE(Planner().ReadResume());
}

// A state of the part-file layout: the counted bytes of every part file land at their range's
// offset in one data file, the state says so, and only then do the part files go.
TEST_F(DownloadPlannerTest, PartFilesAreMovedIntoTheDataFileOnce) {
  CResumeStateFile state = State();
  state.WriteHeader(target.sourceAddress, 10, 4, "\"v1\"");
  std::vector<SegmentRange> ranges;
  for (uint32_t i = 0; i < 4; ++i) ranges.push_back(SplitSegment(10, 4, i));  // 0-1 2-3 4-5 6-9
  state.WritePlan(4, ranges);
  platform::profile::WriteString(state.Path(), kName, "DATAFILE", "0");
  state.WriteDownloaded(4, 0, 2);
  state.WriteDownloaded(4, 3, 3);
  const auto part = [&](uint32_t i) { return PartFileName(temp.path(), kName, 4, i); };
  TestTempFolder::Write(part(0), "ab");
  TestTempFolder::Write(part(1), "");
  TestTempFolder::Write(part(3), "ghiXX");  // bytes past the count are not the download's

  std::optional<ResumePlan> recorded = Planner().ReadResume();
  ASSERT_TRUE(recorded);
  ASSERT_FALSE(recorded->dataFile);
  ServerFileInfo info = Info(10);
  DownloadPlan plan;
  ASSERT_EQ(Planner().Resume(*recorded, info, plan), CDownloadPlanner::Outcome::Planned);
  EXPECT_EQ(plan.pieces[0].downloaded, 2u);
  EXPECT_EQ(plan.pieces[3].downloaded, 3u);
  plan.dataFile.reset();
  EXPECT_EQ(TestTempFolder::Read(DataFile()), std::string("ab\0\0\0\0ghi\0", 10));
  EXPECT_TRUE(State().HoldsDataFile());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_FALSE(TestTempFolder::Exists(part(i))) << i;

  // A part file shorter than its count: the bytes are not there, the state is refused.
  TestTempFolder::Write(state.Path(), "");
  state.WriteHeader(target.sourceAddress, 10, 4, "\"v1\"");
  state.WritePlan(4, ranges);
  platform::profile::WriteString(state.Path(), kName, "DATAFILE", "0");
  state.WriteDownloaded(4, 0, 2);
  TestTempFolder::Write(part(0), "a");
  recorded = Planner().ReadResume();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(Planner().Resume(*recorded, info, plan), CDownloadPlanner::Outcome::Refused);
}

// Bytes written but not flushed before a kill are kept only in the boot that wrote them, and only
// when the counts fit the plan.
TEST_F(DownloadPlannerTest, UnflushedCountsAreTrustedInTheirOwnBootOnly) {
  struct Case {
    const char* name;
    std::string bootNow;
    std::vector<uint64_t> written;
    std::vector<uint64_t> downloaded;
  };
  // Four ranges of 10 bytes: 0-1, 2-3, 4-5, 6-9; range 0 has 1 byte flushed.
  const Case cases[] = {
      {"this boot", "boot-one", {2, 1, 0, 4}, {2, 1, 0, 4}},
      {"below the flushed count", "boot-one", {0, 1, 0, 4}, {1, 1, 0, 4}},
      {"another boot", "boot-two", {2, 1, 0, 4}, {1, 0, 0, 0}},
      {"boot unknown", "", {2, 1, 0, 4}, {1, 0, 0, 0}},
      {"more than a range holds", "boot-one", {2, 3, 0, 4}, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      DownloadPlan fresh;
      ASSERT_TRUE(Planner().Fresh(Info(10), 4, false, fresh));
    }
    State().WriteDownloaded(4, 0, 1);
    ASSERT_TRUE(CUnflushedCounts(UnflushedCountsName(temp.path(), kName), kName, "boot-one").Save(4, c.written));
    std::optional<ResumePlan> state = Planner(c.bootNow).ReadResume();
    ASSERT_TRUE(state);
    ServerFileInfo info = Info(10);
    DownloadPlan plan;
    ASSERT_EQ(Planner(c.bootNow).Resume(*state, info, plan), CDownloadPlanner::Outcome::Planned);
    ASSERT_EQ(plan.pieces.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(plan.pieces[i].downloaded, c.downloaded[i]) << i;
  }
}

}  // namespace
