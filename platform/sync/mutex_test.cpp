#include "platform/sync/mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sync/single_instance.h"
#include "platform/sync/thread.h"

namespace platform {
namespace {

TEST(Mutex, IsRecursiveAndOwnedByTheTakingThread) {
  auto m = CreateMutex();
  EXPECT_EQ(m->Wait(kInfinite), WaitResult::Signaled);
  EXPECT_EQ(m->Wait(kInfinite), WaitResult::Signaled);
  WaitResult other = WaitResult::Failed;
  bool releasedByOther = true;
  Thread t([&] {
    other = m->Wait(50);
    releasedByOther = m->Release();
  });
  ASSERT_TRUE(t.Join(10000));
  EXPECT_EQ(other, WaitResult::Timeout);
  EXPECT_FALSE(releasedByOther);
  EXPECT_TRUE(m->Release());
  EXPECT_TRUE(m->Release());
  EXPECT_FALSE(m->Release());
}

TEST(Mutex, OwnerThreadEndingReportsAbandonedAndWaiterOwnsIt) {
  auto m = CreateMutex();
  Thread t([&] { m->Wait(kInfinite); });
  ASSERT_TRUE(t.Join(10000));
  EXPECT_EQ(m->Wait(kInfinite), WaitResult::Abandoned);
  EXPECT_TRUE(m->Release());
  EXPECT_EQ(m->Wait(kInfinite), WaitResult::Signaled);
  EXPECT_TRUE(m->Release());
}

TEST(NamedMutex, RefusesUnusableNames) {
  EXPECT_EQ(OpenNamedMutex(""), nullptr);
  EXPECT_EQ(OpenNamedMutex("a/b"), nullptr);
  EXPECT_EQ(OpenNamedMutex(std::string(500, 'x')), nullptr);
}

TEST(NamedMutex, ExcludesAcrossHandlesAndReportsADeadProcess) {
  const std::string name = "zef-test-" + std::to_string(CurrentProcessId());
  auto a = OpenNamedMutex(name);
  auto b = OpenNamedMutex(name);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->Wait(kInfinite), WaitResult::Signaled);
  EXPECT_EQ(b->Wait(50), WaitResult::Timeout);
  EXPECT_TRUE(a->Release());
  EXPECT_EQ(b->Wait(0), WaitResult::Signaled);
  EXPECT_TRUE(b->Release());

  pid_t child = fork();
  if (child == 0) {
    auto c = OpenNamedMutex(name);
    c->Wait(kInfinite);
    _exit(0);  // dies holding it
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(a->Wait(10000), WaitResult::Abandoned);
  EXPECT_TRUE(a->Release());
}

TEST(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstProcessEnds) {
  const std::string name = "zef-single-" + std::to_string(CurrentProcessId());
  int ready[2], hold[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(hold), 0);
  pid_t child = fork();
  if (child == 0) {
    SingleInstanceLock lock(name);
    char c = lock.Acquired() ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(hold[0], &c, 1) < 0) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_FALSE(SingleInstanceLock(name).Acquired());
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(SingleInstanceLock(name).Acquired());
}

}  // namespace
}  // namespace platform
