#include "app/retry_backoff.h"

#include <gtest/gtest.h>

#include <vector>

#include "http/request_budget.h"

namespace {

using Ms = std::chrono::milliseconds;
using namespace std::chrono_literals;

TEST(RetryBackoff, FullJitterDoublesToTheCapAndOnlyMovedBytesReset) {
  double draw = 1.0;
  CRetryBackoff backoff([&] { return draw; });
  // With the draw at the top of the window the waits are the windows themselves.
  const std::vector<Ms> windows = {5s, 10s, 20s, 40s, 80s, 160s, 320s, 600s, 600s};
  Ms now{1000};
  for (Ms window : windows) {
    EXPECT_EQ(backoff.SessionEnded(now, false), window);
    EXPECT_EQ(backoff.NextSessionAt(), now + window);
    now += window;
  }
  // Anywhere in the window: half way here.
  draw = 0.5;
  EXPECT_EQ(backoff.SessionEnded(now, false), 300s);
  // A probe answering changes nothing; a session that moved bytes starts over.
  EXPECT_EQ(backoff.SessionEnded(now, true), 2500ms);
  EXPECT_EQ(backoff.FailedSessions(), 0);
  EXPECT_EQ(backoff.SessionEnded(now, false), 2500ms);
  // A server's Retry-After wins over a shorter draw, up to an hour.
  draw = 0.0;
  EXPECT_EQ(backoff.SessionEnded(now, false, Ms(90s)), 90s);
  EXPECT_EQ(backoff.SessionEnded(now, false, Ms(7200s)), 3600s);
  draw = 1.0;
  EXPECT_EQ(backoff.SessionEnded(now, false, Ms(1s)), 40s);
  // Every probe that finds the server unreachable widens the window and draws the start again.
  EXPECT_EQ(backoff.ProbeFailed(now + 5s), 80s);
  EXPECT_EQ(backoff.NextSessionAt(), now + 85s);
  draw = 0.25;
  EXPECT_EQ(backoff.ProbeFailed(now + 10s), 40s);
  EXPECT_EQ(backoff.NextSessionAt(), now + 50s);
}

TEST(RetryBackoff, ProbesKeepTheirPauseUntilTheServerHasAnsweredThenFollowTheBackoff) {
  double draw = 0.5;
  CRetryBackoff backoff([&] { return draw; });
  Ms now{0};
  // Never answered: perhaps out of reach altogether, so the fixed pause, while the session's
  // start is still drawn from a widening window.
  backoff.SessionEnded(now, false);
  for (Ms window : {10s, 20s, 40s}) {
    EXPECT_EQ(backoff.ProbeFailed(now), CRetryBackoff::kProbePause);
    EXPECT_EQ(backoff.NextSessionAt(), now + window / 2);
    now += CRetryBackoff::kProbePause;
  }
  // Once a probe got through, its going away is an outage: the next probe waits for the drawn start.
  backoff.ServerAnswered();
  EXPECT_EQ(backoff.ProbeFailed(now), 40s);
  EXPECT_EQ(backoff.NextSessionAt(), now + 40s);
  draw = 1.0;
  EXPECT_EQ(backoff.ProbeFailed(now), 160s);
  for (int i = 0; i < 10; ++i) EXPECT_LE(backoff.ProbeFailed(now), CRetryBackoff::kCap);
  EXPECT_EQ(backoff.ProbeFailed(now), CRetryBackoff::kCap);
  // A session that moved bytes counts as an answer too.
  CRetryBackoff served([] { return 0.5; });
  served.SessionEnded(now, true);
  served.SessionEnded(now, false);
  EXPECT_EQ(served.ProbeFailed(now), 5s);
}

TEST(RequestBudget, TwentyInTheFirstMinuteThenTenInAnyMinute) {
  Ms now{0};
  CRequestBudget budget([&] { return now; }, [&](Ms ms) { now += ms; });
  std::vector<Ms> sent;
  // A client that asks as fast as it can for five minutes.
  while (now < 300s) {
    ASSERT_TRUE(budget.Acquire(nullptr));
    sent.push_back(now);
  }
  auto countIn = [&](Ms from, Ms to) {
    int n = 0;
    for (Ms t : sent) n += t >= from && t < to;
    return n;
  };
  EXPECT_EQ(countIn(0s, 60s), 20);
  for (Ms start = 60s; start + 60s <= 300s; start += 500ms) EXPECT_LE(countIn(start, start + 60s), 10) << start.count();
  EXPECT_GE(countIn(240s, 300s), 9);  // the budget is used, not starved
  bool stop = true;
  EXPECT_FALSE(budget.Acquire([&] { return stop; }));
}

}  // namespace
