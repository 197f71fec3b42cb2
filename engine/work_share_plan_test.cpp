#include "engine/work_share_plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int64_t MiB = 1 << 20;
constexpr double MiBs = MiB;  // one MiB per second

ShareCandidate Range(int64_t next, int64_t last, std::optional<double> rate) { return ShareCandidate{next, last, rate}; }

int64_t AlignUpForTest(int64_t byte) { return (byte + kShareAlignment - 1) / kShareAlignment * kShareAlignment; }

TEST(PlanShare, ARangeIsSharedWhenACutBringsItsEndForward) {
  // One range running; whether a taker of the given rate and set-up cuts it. Loopback set-up is a
  // millisecond; a far server's is a round trip or more.
  struct Case {
    const char* what;
    double left;                    // MiB
    std::optional<double> rate;     // MiB/s
    ShareTaker taker;               // rate in MiB/s
    bool shared;
  } cases[] = {
      // The skewed download's end: a slow range with well under 2 s left still ends sooner shared.
      {"1.3 s left at 3 MiB/s, a quick taker", 4, 3, {12, 0.001}, true},
      {"0.7 s left at 3 MiB/s, a quick taker", 2, 3, {3, 0.001}, true},
      {"0.7 s left, the set-up not measured yet", 2, 3, {3, std::nullopt}, false},
      {"0.4 s left at 3 MiB/s", 1.25, 3, {3, 0.001}, false},
      {"under 1 MiB left, even standing still", 0.99, 0, {3, 0.001}, false},
      {"standing still", 2, 0, {3, 0.001}, true},
      {"rate not known yet", 100, std::nullopt, {3, 0.001}, false},
      // A set-up longer than the time left leaves the range alone, however much that is.
      {"3 s left, a 3 s set-up", 9, 3, {3, 3.0}, false},
      {"3 s left, a 2 s set-up", 9, 3, {3, 2.0}, true},
      // A taker much slower than the range gains little: 2 s left at 12 MiB/s, taker at 3 MiB/s,
      // ends 0.4 s sooner; at 1 s left, 0.2 s.
      {"2 s left at 12 MiB/s, a taker at 3 MiB/s", 24, 12, {3, 0.001}, true},
      {"1 s left at 12 MiB/s, a taker at 3 MiB/s", 12, 12, {3, 0.001}, false},
      {"4 s left at 10 MiB/s, a taker at 0.01 MiB/s", 40, 10, {0.01, 0.001}, false},
  };
  for (const Case& c : cases) {
    const int64_t left = static_cast<int64_t>(c.left * MiB);
    const std::optional<double> rate = c.rate ? std::optional<double>(*c.rate * MiBs) : std::nullopt;
    const ShareTaker taker{*c.taker.rate * MiBs, c.taker.setupSeconds};
    const std::optional<ShareCut> cut = PlanShare({Range(8 * MiB, 8 * MiB + left - 1, rate)}, taker);
    EXPECT_EQ(cut.has_value(), c.shared) << c.what;
  }
  EXPECT_FALSE(PlanShare({}, ShareTaker{3 * MiBs, 0.001})) << "no range runs";
  EXPECT_FALSE(PlanShare({Range(10 * MiB, 10 * MiB - 1, 1 * MiBs)}, ShareTaker{3 * MiBs, 0.001})) << "finished";
}

TEST(PlanShare, TheOldWorkerKeepsWhatItFetchesUntilEverythingEnds) {
  // One fast worker done, three slow ranges with 12 MiB left each. A new request is expected at the
  // slow rate (the fast one came with its range): at 4 x 3 MiB/s the rest takes 3 s, of which the
  // cut range's worker fetches 9 MiB.
  const std::vector<ShareCandidate> running = {Range(4 * MiB, 16 * MiB - 1, 3 * MiBs),
                                               Range(20 * MiB, 32 * MiB - 1, 3 * MiBs),
                                               Range(36 * MiB, 48 * MiB - 1, 3 * MiBs)};
  const std::optional<ShareCut> cut = PlanShare(running, ShareTaker{12 * MiBs, std::nullopt});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->index, 0u);
  EXPECT_EQ(cut->first, 13 * MiB);
  // The other ranges have 3 MiB left, half a second above the 1.5 MiB below which a quick taker
  // gains too little there: with 10 MiB left the taker must be back within 0.8 x 0.5 s, so its
  // piece is 1.2 MiB rather than the even 6.
  const std::vector<ShareCandidate> hurry = {Range(6 * MiB, 16 * MiB - 1, 3 * MiBs),
                                             Range(29 * MiB, 32 * MiB - 1, 3 * MiBs),
                                             Range(45 * MiB, 48 * MiB - 1, 3 * MiBs)};
  const std::optional<ShareCut> early = PlanShare(hurry, ShareTaker{3 * MiBs, 0.0});
  ASSERT_TRUE(early);
  EXPECT_EQ(early->index, 0u);
  const int64_t keep = 10 * MiB - static_cast<int64_t>(0.8 * 3 * MiB * 0.5);
  EXPECT_GE(early->first, 6 * MiB + keep);
  EXPECT_LT(early->first, 6 * MiB + keep + kShareAlignment);
  EXPECT_EQ(early->first % kShareAlignment, 0);

  // A range that stops being worth sharing sooner than the taker could fetch the smallest piece
  // holds nothing back: the other range is cut as if it were alone with it. At 3 MiB/s and a quick
  // taker, 1.5 MiB is where a range stops being worth it; how far above that the second range is.
  struct Case {
    const char* what;
    int64_t above;        // bytes
    bool heldBack;        // the piece is kept short so that the taker is back in time
  } soon[] = {
      {"64 KiB above: no piece fits in between", 64 * 1024, false},
      {"256 KiB above: no piece fits in the margin", 256 * 1024, false},
      {"1 MiB above: a piece fits", MiB, true},
  };
  for (const Case& c : soon) {
    const int64_t second = 3 * MiB / 2 + c.above;
    const std::optional<ShareCut> cut = PlanShare(
        {Range(0, 10 * MiB - 1, 3 * MiBs), Range(20 * MiB, 20 * MiB + second - 1, 3 * MiBs)}, ShareTaker{3 * MiBs, 0.0});
    EXPECT_TRUE(cut) << c.what;
    if (!cut) continue;
    EXPECT_EQ(cut->index, 0u) << c.what;
    // Alone with it, the range keeps what it fetches while everything left goes at 9 MiB/s.
    const int64_t even = AlignUpForTest(3 * (10 * MiB + second) / 9);
    if (c.heldBack) {
      EXPECT_GT(cut->first, even) << c.what;
    } else {
      EXPECT_EQ(cut->first, even) << c.what;
    }
  }

  // Two equal workers split the one range in halves; a taker with no rate of its own counts as
  // the others' mean.
  const std::optional<ShareCut> half = PlanShare({Range(0, 16 * MiB - 1, 2 * MiBs)}, ShareTaker{});
  ASSERT_TRUE(half);
  EXPECT_EQ(half->first, 8 * MiB);
}

TEST(PlanShare, ATakerWhoseRateCameAgainIsCountedAtItsOwnRate) {
  // Three slow ranges with 12 MiB left each; the taker fetched its range and then a piece at
  // 12 MiB/s on the same connection: the rate is its route's. At 3 x 3 + 12 MiB/s the rest takes
  // 36 / 21 s, of which the cut range's worker fetches 5.14 MiB and the taker the other 6.86.
  const std::vector<ShareCandidate> running = {Range(4 * MiB, 16 * MiB - 1, 3 * MiBs),
                                               Range(20 * MiB, 32 * MiB - 1, 3 * MiBs),
                                               Range(36 * MiB, 48 * MiB - 1, 3 * MiBs)};
  const std::optional<ShareCut> cut = PlanShare(running, ShareTaker{12 * MiBs, 0.01, 12 * MiBs});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->index, 0u);
  EXPECT_EQ(cut->first, AlignUpForTest(4 * MiB + static_cast<int64_t>(std::ceil(3.0 * 36 * MiB / 21))));
  // Seen once only, the same rate may have come with the range; a steady rate near the others' may
  // be a pacing server's bursts: either way the taker counts as the others.
  for (const std::optional<double> steady : {std::optional<double>(), std::optional<double>(5 * MiBs)}) {
    const std::optional<ShareCut> once = PlanShare(running, ShareTaker{12 * MiBs, 0.01, steady});
    ASSERT_TRUE(once);
    EXPECT_GE(once->first, 13 * MiB);
  }
}

TEST(PlanShare, TheMostBytesLeftAmongRangesWorthItIsCut) {
  // The bigger range ends within a second, which a taker at 1 MiB/s hardly shortens; the smaller,
  // slow one does not.
  const std::vector<ShareCandidate> running = {Range(0, 20 * MiB - 1, 20 * MiBs), Range(30 * MiB, 40 * MiB - 1, 1 * MiBs),
                                               Range(50 * MiB, 52 * MiB - 1, 0.1 * MiBs)};
  const std::optional<ShareCut> cut = PlanShare(running, ShareTaker{1 * MiBs, 0.001});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->index, 1u);
}

TEST(PlanShare, AStalledRangeKeepsOnlyItsLead) {
  const std::optional<ShareCut> cut = PlanShare({Range(5 * MiB + 3, 40 * MiB - 1, 0.0)}, ShareTaker{3 * MiBs, 0.001});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->first, 5 * MiB + kShareLeadBytes + kShareAlignment);
}

TEST(PlanShare, TheCutStaysALeadAhead) {
  // A fast range: a quarter second at its rate is more than the minimum lead.
  const std::optional<ShareCut> fast = PlanShare({Range(0, 400 * MiB - 1, 100 * MiBs)}, ShareTaker{100 * MiBs, 0.001});
  ASSERT_TRUE(fast);
  EXPECT_GE(fast->first, 25 * MiB);
}

}  // namespace
