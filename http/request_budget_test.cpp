#include "http/request_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Ms = std::chrono::milliseconds;
using namespace std::chrono_literals;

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

// A Retry-After to any request holds every later one, those already waiting for room included, and
// a shorter one later does not cut it; a date far ahead holds an hour at most.
TEST(RequestBudget, ARetryAfterHoldsEveryRequestUntilItEnds) {
  Ms now{0};
  CRequestBudget budget([&] { return now; }, [&](Ms ms) { now += ms; });
  budget.HoldFor(30s);
  now = 10s;
  budget.HoldFor(5s);
  ASSERT_TRUE(budget.Acquire(nullptr));
  EXPECT_EQ(now, 30s);
  // Twenty sent: the next one waits for the window, and a hold longer than that for the hold.
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(budget.Acquire(nullptr));
  EXPECT_EQ(budget.RoomAt(now), 90s);
  budget.HoldFor(100s);
  ASSERT_TRUE(budget.Acquire(nullptr));
  EXPECT_EQ(now, 130s);
  budget.HoldFor(std::chrono::hours(24 * 365));
  EXPECT_EQ(budget.RoomAt(now), 130s + CRequestBudget::kLongestHold);
}

}  // namespace
