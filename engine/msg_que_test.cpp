/*
 * Tests the queue's order and its empty-pop rule, that concurrent threads lose no message, and
 * that the named lock excludes a forked child process as well as its parent.
 */
#include "engine/msg_que.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/sync/thread.h"
#include "support/sync_helpers.h"
#include "tests/child_process.h"
#include "tests/file_contents.h"

namespace {

TEST(CMsgQue, MessagesLeaveInArrivalOrderAndEmptyPopLeavesTheDestination) {
  CMsgQue q;
  QueMessage out{"untouched"};
  EXPECT_FALSE(q.Pop(out));
  EXPECT_EQ(out.text, "untouched");
  q.Push("http://a/1");
  // An empty text is queued and popped like any other message.
  q.Push("");
  q.Push("http://a/3");
  EXPECT_EQ(q.Count(), 3u);
  std::vector<std::string> got;
  while (q.Pop(out)) got.push_back(out.text);
  EXPECT_EQ(got, (std::vector<std::string>{"http://a/1", "", "http://a/3"}));
  // The final failed Pop leaves the destination holding the last message taken.
  EXPECT_EQ(out.text, "http://a/3");
}

TEST(CMsgQue, ConcurrentProducersAndConsumersLoseNothing) {
  CMsgQue q;
  constexpr int kEach = 500;
  std::atomic<int> popped{0};
  std::vector<std::unique_ptr<platform::Thread>> threads;
  for (int p = 0; p < 2; ++p)
    threads.push_back(std::make_unique<platform::Thread>([&] {
      for (int i = 0; i < kEach; ++i) q.Push("m");
    }));
  for (int c = 0; c < 2; ++c)
    threads.push_back(std::make_unique<platform::Thread>([&] {
      QueMessage m;
      // Consumers spin until both producers' 500 messages are all taken, so neither consumer can
      // end early.
      while (popped.load() < 2 * kEach)
        if (q.Pop(m)) ++popped;
    }));
  // Each thread gets 60000 ms to join; a hang fails the test rather than blocking it.
  for (auto& t : threads) ASSERT_TRUE(t->Join(60000));
  EXPECT_EQ(popped.load(), 2 * kEach);
  EXPECT_EQ(q.Count(), 0u);
}

// Two processes taking the queue lock: their guarded blocks never overlap.
TEST(CMsgQue, TheNamedLockSerialisesGuardedBlocksAcrossProcesses) {
  namespace fs = std::filesystem;
  fs::path trace = fs::temp_directory_path() /
                   ("zef-queue-lock-" + std::to_string(platform::CurrentProcessId()) + ".txt");
  fs::remove(trace);
  auto worker = [&](char tag) {
    for (int i = 0; i < 40; ++i) {
      CNamedMutexLock lock(CMsgQue::kSyncObjName);
      std::ofstream(trace, std::ios::app) << tag << '(';
      // The sleep between the two writes widens the window in which the other process could slip
      // in.
      platform::SleepMs(1);  // widen the window in which an overlap would show
      std::ofstream(trace, std::ios::app) << tag << ')';
    }
    return 0;
  };
  int child = zeftest::ForkChild([&] { return worker('c'); });
  ASSERT_GT(child, 0);
  worker('p');
  ASSERT_EQ(zeftest::WaitChild(child), 0);

  std::string all = zeftest::ReadFile(trace);
  fs::remove(trace);
  // 2 processes × 40 blocks × 4 characters each = 320.
  ASSERT_EQ(all.size(), 2u * 40 * 4);
  // Each four-character block must be one process's "t(t)"; an interleaving would put a different
  // tag at position i + 2.
  for (size_t i = 0; i < all.size(); i += 4) {
    EXPECT_EQ(all[i + 1], '(');
    EXPECT_EQ(all[i + 3], ')');
    EXPECT_EQ(all[i], all[i + 2]) << "blocks overlapped at " << i << ": " << all.substr(i, 4);
  }
}

}  // namespace
