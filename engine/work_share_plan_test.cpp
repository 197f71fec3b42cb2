#include "engine/work_share_plan.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t MiB = 1 << 20;
constexpr double MiBs = MiB;  // one MiB per second

ShareCandidate Range(int64_t next, int64_t last, std::optional<double> rate) { return ShareCandidate{next, last, rate}; }

TEST(PlanShare, NothingWorthANewRequestIsLeftAlone) {
  struct Case {
    const char* what;
    std::vector<ShareCandidate> running;
  } cases[] = {
      {"no range runs", {}},
      {"under 1 MiB left, even standing still", {Range(0, MiB - 2, 0.0)}},
      {"2 s or less to go at its rate", {Range(0, 6 * MiB - 1, 3 * MiBs)}},
      {"rate not known yet", {Range(0, 100 * MiB, std::nullopt)}},
      {"finished", {Range(10 * MiB, 10 * MiB - 1, 1 * MiBs)}},
  };
  for (const Case& c : cases) EXPECT_FALSE(PlanShare(c.running, 12 * MiBs)) << c.what;
}

TEST(PlanShare, TheOldWorkerKeepsWhatItFetchesUntilEverythingEnds) {
  // One fast worker done, three slow ranges with 12 MiB left each. A new request is expected at the
  // slow rate (the fast one came with its range): at 4 x 3 MiB/s the rest takes 3 s, of which the
  // cut range's worker fetches 9 MiB.
  const std::vector<ShareCandidate> running = {Range(4 * MiB, 16 * MiB - 1, 3 * MiBs),
                                               Range(20 * MiB, 32 * MiB - 1, 3 * MiBs),
                                               Range(36 * MiB, 48 * MiB - 1, 3 * MiBs)};
  const std::optional<ShareCut> cut = PlanShare(running, 12 * MiBs);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->index, 0u);
  EXPECT_EQ(cut->first, 13 * MiB);
  // The other ranges run down to their 2 s (6 MiB) in 1 s: with 10 MiB left the taker must be back
  // within 0.8 x 1 s, so its piece is 2.4 MiB rather than the even 3.
  const std::vector<ShareCandidate> hurry = {Range(6 * MiB, 16 * MiB - 1, 3 * MiBs), Range(23 * MiB, 32 * MiB - 1, 3 * MiBs),
                                             Range(39 * MiB, 48 * MiB - 1, 3 * MiBs)};
  const std::optional<ShareCut> early = PlanShare(hurry, 3 * MiBs);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->index, 0u);
  const int64_t keep = 10 * MiB - static_cast<int64_t>(0.8 * 3 * MiB * 1.0);
  EXPECT_GE(early->first, 6 * MiB + keep);
  EXPECT_LT(early->first, 6 * MiB + keep + kShareAlignment);
  EXPECT_EQ(early->first % kShareAlignment, 0);

  // Two equal workers split the one range in halves; a taker with no rate of its own counts as
  // the others' mean.
  const std::optional<ShareCut> half = PlanShare({Range(0, 16 * MiB - 1, 2 * MiBs)}, std::nullopt);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->first, 8 * MiB);
}

TEST(PlanShare, TheMostBytesLeftAmongRangesWorthItIsCut) {
  // The bigger range ends within 2 s; the smaller, slow one does not.
  const std::vector<ShareCandidate> running = {Range(0, 20 * MiB - 1, 20 * MiBs), Range(30 * MiB, 40 * MiB - 1, 1 * MiBs),
                                               Range(50 * MiB, 52 * MiB - 1, 0.1 * MiBs)};
  const std::optional<ShareCut> cut = PlanShare(running, 1 * MiBs);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->index, 1u);
}

TEST(PlanShare, AStalledRangeKeepsOnlyItsLead) {
  const std::optional<ShareCut> cut = PlanShare({Range(5 * MiB + 3, 40 * MiB - 1, 0.0)}, 3 * MiBs);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->first, 5 * MiB + kShareLeadBytes + kShareAlignment);
}

TEST(PlanShare, TheCutStaysALeadAheadAndLeavesAPieceWorthARequest) {
  // A fast range: a quarter second at its rate is more than the minimum lead.
  const std::optional<ShareCut> fast = PlanShare({Range(0, 400 * MiB - 1, 100 * MiBs)}, 1 * MiBs);
  ASSERT_TRUE(fast);
  EXPECT_GE(fast->first, 25 * MiB);
  // The rate-balanced cut would leave the taker less than a minimum piece: no cut.
  EXPECT_FALSE(PlanShare({Range(0, 40 * MiB - 1, 10 * MiBs)}, 0.01 * MiBs));
}

}  // namespace
