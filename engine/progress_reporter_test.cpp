/*
 * Drives CProgressReporter with ticks of 100-byte pieces for a 200-byte file, records every call
 * it makes on a fake window, and checks the figures shown, the percent, when the window stops
 * hearing figures, how a reason is passed on, and that a stop silences a tick.
 */
#include "engine/progress_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every call the window gets, in order.
class RecordingClient : public IGUIInterface {
 public:
  struct Progress {
    uint64_t total;
    uint64_t downloaded;
    double rate;
  };
  void UpdateProgress(uint64_t total, uint64_t downloaded, double rate) override {
    progress.push_back({total, downloaded, rate});
  }
  void UpdatePercent(int32_t percent) override { percents.push_back(percent); }
  void UpdateReason(const std::string& reason) override { reasons.push_back(reason); }
  size_t Calls() const { return progress.size() + percents.size() + reasons.size(); }

  std::vector<Progress> progress;
  std::vector<int32_t> percents;
  std::vector<std::string> reasons;
};

class ProgressReporterTest : public ::testing::Test {
 protected:
  void SetUp() override { reporter.Begin("Quorvel.exe", 200); }
  void Tick(std::vector<CWorkSharer::PieceCount> counts, const FailureReason& failure = {}, bool paused = false) {
    // The period is one second, and the stop flag is read through the callback on every piece.
    reporter.ProgressTick(1, counts, paused, failure, &client, [this] { return stop; });
  }
  static CWorkSharer::PieceCount Piece(int64_t start, uint64_t counted, uint64_t written = 0) {
    return CWorkSharer::PieceCount{start, counted, 100, std::max(counted, written)};
  }

  CDownloadLog transferLog;
  CProgressReporter reporter{transferLog};
  RecordingClient client;
  bool stop = false;
};

// Nothing to measure from on the first tick: the bytes already there are no speed.
TEST_F(ProgressReporterTest, TheFirstTickShowsTheFiguresAtRateZero) {
  // The shown total counts only counted bytes, 50 + 30 = 80, although the second piece has 60
  // written; its percents of 50 and 30 average to 40.
  Tick({Piece(0, 50), Piece(100, 30, 60)});
  ASSERT_EQ(client.progress.size(), 1u);
  EXPECT_EQ(client.progress[0].total, 200u);
  EXPECT_EQ(client.progress[0].downloaded, 80u);
  EXPECT_EQ(client.progress[0].rate, 0.0);
  EXPECT_EQ(client.percents, (std::vector<int32_t>{40}));
  EXPECT_EQ(reporter.Percent(), 40u);
}

TEST_F(ProgressReporterTest, BeforeTheFirstWholePercentOnlyTheFiguresAreShown) {
  // Pieces with nothing counted are skipped, so the percent stays 0: the figures go out, but no
  // percent call.
  Tick({Piece(0, 0), Piece(100, 0)});
  EXPECT_EQ(client.progress.size(), 1u);
  EXPECT_TRUE(client.percents.empty());
}

TEST_F(ProgressReporterTest, AfterTheHundredPercentTickTheWindowHearsNoMoreFigures) {
  // Once the percent is 100, later ticks return after the rate and reason, and an unchanged empty
  // reason sends nothing either.
  Tick({Piece(0, 100), Piece(100, 100)});
  EXPECT_EQ(client.percents, (std::vector<int32_t>{100}));
  const size_t calls = client.Calls();
  Tick({Piece(0, 100), Piece(100, 100)});
  Tick({Piece(0, 100), Piece(100, 100)});
  EXPECT_EQ(client.Calls(), calls);
  EXPECT_EQ(reporter.Percent(), 100u);
}

TEST_F(ProgressReporterTest, AReasonIsShownOnceAndClearedOnce) {
  const FailureReason busy("Server busy", false);
  // The same text twice is shown once; the empty reason that follows differs from it, so it is
  // sent once as "".
  Tick({Piece(0, 10)}, busy);
  Tick({Piece(0, 20)}, busy);
  Tick({Piece(0, 30)}, FailureReason{});
  Tick({Piece(0, 40)}, FailureReason{});
  EXPECT_EQ(client.reasons, (std::vector<std::string>{"Server busy", ""}));
}

TEST_F(ProgressReporterTest, AStoppedAttemptTellsTheWindowNothing) {
  // The stop is seen in the piece loop, before the rate, the reason or any figure.
  stop = true;
  Tick({Piece(0, 50)}, FailureReason("Server busy", false));
  EXPECT_EQ(client.Calls(), 0u);
  EXPECT_EQ(reporter.Percent(), 0u);
}

}  // namespace
