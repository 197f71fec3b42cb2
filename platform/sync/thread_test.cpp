/*
 * Drives Thread through suspended starts, bounded joins, counted suspension and destruction while
 * running. Event holds a body in place, and WaitUntil polls for states that the worker publishes
 * through atomics.
 */
#include "platform/sync/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/sync/event.h"
#include "tests/wait_until.h"

namespace platform {
namespace {

using zeftest::WaitUntil;

TEST(Thread, StartsSuspendedUntilResumedAndReportsItsId) {
  std::atomic<int> ran{0}, idInside{0};
  Thread t([&] { idInside = CurrentThreadId(); ran = 1; }, Thread::Start::Suspended);
  // The body has not started yet, so the join times out; Resume then returns the previous count 1
  // and brings it to 0.
  EXPECT_FALSE(t.Join(200));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(t.Resume(), 1u);
  EXPECT_TRUE(t.Join(10000));
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(idInside.load(), t.Id());
  EXPECT_NE(t.Id(), CurrentThreadId());
}

TEST(Thread, BoundedJoinReportsARunningThread) {
  Event release(true);
  Thread t([&] { release.Wait(kInfinite); });
  EXPECT_FALSE(t.Join(50));
  EXPECT_FALSE(t.Ended());
  release.Set();
  EXPECT_TRUE(t.Join(10000));
  EXPECT_TRUE(t.Ended());
}

// A suspended thread goes on until its next suspension point, never stopping in between.
TEST(Thread, SuspensionStopsOnlyAtSuspensionPoints) {
  std::atomic<int> stage{0};
  std::atomic<bool> inside{false}, go{false};
  Thread t([&] {
    for (int i = 0; i < 3; ++i) {
      inside = true;
      while (!go) std::this_thread::yield();  // stands for work between suspension points
      go = false;
      inside = false;
      ++stage;
      SuspensionPoint();
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  // The previous counts 0 and then 1 show that the count is now 2.
  EXPECT_EQ(t.Suspend(), 0u);
  EXPECT_EQ(t.Suspend(), 1u);
  go = true;  // the work in progress still finishes
  ASSERT_TRUE(WaitUntil([&] { return stage.load() == 1; }));
  // The worker finished its first iteration and is held at SuspensionPoint, so stage cannot reach
  // 2.
  EXPECT_FALSE(t.Join(300));  // parked at its suspension point
  EXPECT_EQ(stage.load(), 1);
  EXPECT_FALSE(inside.load());
  // The count goes from 2 to 1, which still holds the worker.
  EXPECT_EQ(t.Resume(), 2u);
  EXPECT_FALSE(t.Join(200));  // still one suspension left
  EXPECT_FALSE(inside.load());
  EXPECT_EQ(t.Resume(), 1u);
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  go = true;
  ASSERT_TRUE(WaitUntil([&] { return inside.load() && stage.load() == 2; }));
  // This releases the third and last iteration, after which the body returns.
  go = true;
  EXPECT_TRUE(t.Join(10000));
  EXPECT_EQ(stage.load(), 3);
}

TEST(Thread, OutlivedThreadKeepsRunningSafelyAfterDestruction) {
  // Shared ownership keeps the Event and the flag alive for the body after t and this scope are
  // gone.
  auto release = std::make_shared<Event>(true);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    Thread t([release, finished] {
      release->Wait(kInfinite);
      *finished = true;
    });
    EXPECT_FALSE(t.Join(20));
  }
  // The Thread was destroyed while its body waited; the body still finishes here.
  release->Set();
  EXPECT_TRUE(WaitUntil([&] { return finished->load(); }));
}

}  // namespace
}  // namespace platform
