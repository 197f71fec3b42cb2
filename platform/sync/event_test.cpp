/*
 * Tests for Event and WaitAny: reset modes, lowest-index choice, wake-up from another thread,
 * rejection of bad input, and that a suspended thread does not return from a wait.
 */
#include "platform/sync/event.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sync/thread.h"

namespace platform {
namespace {

TEST(Event, ManualResetStaysSetAutoResetIsConsumedOnce) {
  Event manual(true), autoReset(false);
  manual.Set();
  autoReset.Set();
  EXPECT_EQ(manual.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(manual.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(autoReset.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(autoReset.Wait(0), WaitResult::Timeout);
  manual.Reset();
  EXPECT_EQ(manual.Wait(30), WaitResult::Timeout);
}

TEST(Event, WaitAnyLowestIndexWinsAndConsumesOnlyThatOne) {
  Event a(false), b(false), c(false);
  c.Set();
  b.Set();
  std::vector<Event*> all{&a, &b, &c};
  // b (index 1) beats c and is consumed; c stays set, so the next call returns 2 and the third
  // finds none.
  EXPECT_EQ(WaitAny(all, 0), 1);
  EXPECT_EQ(WaitAny(all, 0), 2);
  EXPECT_EQ(WaitAny(all, 20), kWaitAnyTimeout);
}

TEST(Event, WaitAnyWakesWhenAnotherThreadSets) {
  // a is never set; the setter sets b after 50 ms, which pokes the waiter registered with both.
  Event a(false), b(true);
  std::vector<Event*> all{&a, &b};
  Thread setter([&] {
    SleepMs(50);
    b.Set();
  });
  EXPECT_EQ(WaitAny(all, 10000), 1);
  EXPECT_TRUE(setter.Join(10000));
}

TEST(Event, WaitAnyFailsAtOnceOnMissingEvents) {
  Event a(false);
  std::vector<Event*> withNull{&a, nullptr};
  EXPECT_EQ(WaitAny(withNull, kInfinite), kWaitAnyFailed);
  EXPECT_EQ(WaitAny(std::span<Event* const>(), kInfinite), kWaitAnyFailed);
}

TEST(Event, WaitIsASuspensionPoint) {
  Event go(false);
  std::atomic<bool> passed{false};
  Thread t([&] {
    go.Wait(kInfinite);
    passed = true;
  });
  t.Suspend();
  go.Set();
  // go was set while t was suspended, yet t stays inside Wait, so the join times out and passed
  // stays false.
  EXPECT_FALSE(t.Join(300));
  EXPECT_FALSE(passed.load());
  t.Resume();
  EXPECT_TRUE(t.Join(10000));
  EXPECT_TRUE(passed.load());
}

}  // namespace
}  // namespace platform
