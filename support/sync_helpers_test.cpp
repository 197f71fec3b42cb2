/*
 * Checks the mutex helpers through the product log that the fixture reads back. A mutex whose
 * owning thread ends without releasing it is logged as abandoned and passes to the next waiter. A
 * wait on a closed handle returns at once and logs a failure. A named lock whose creation fails
 * still runs its block.
 */
#include "support/sync_helpers.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/sync/thread.h"
#include "support/download_log.h"
#include "tests/product_log_folder.h"

namespace {

class SyncHelpers : public ::testing::Test {
 protected:
  std::string ProductLog() const { return log_.ReadLog(); }
  zeftest::ProductLogFolder log_;
};

TEST_F(SyncHelpers, AbandonedMutexIsLoggedAndTheWaiterOwnsIt) {
  SyncHandle m = CreateSyncMutex(nullptr);
  ASSERT_TRUE(m);
  platform::Thread owner([&] { WaitForMutex(m); });  // ends without releasing
  ASSERT_TRUE(owner.Join(10000));
  WaitForMutex(m);
  // The "] " prefix and CRLF suffix make only a whole log entry of that text match.
  EXPECT_NE(ProductLog().find(std::string("] ") + kWaitAbandoned + "\r\n"), std::string::npos);

  platform::WaitResult other = platform::WaitResult::Signaled;
  // Another thread gets only a 50 ms wait, so a time-out shows that the main thread holds the
  // mutex.
  platform::Thread probe([&] { other = m->Wait(50); });
  ASSERT_TRUE(probe.Join(10000));
  EXPECT_EQ(other, platform::WaitResult::Timeout) << "the waiter must own the mutex";
  ReleaseSyncMutex(m);
}

TEST_F(SyncHelpers, WaitOnAClosedOrMissingHandleFailsAtOnce) {
  SyncHandle m = CreateSyncMutex(nullptr);
  CloseSyncHandle(m);
  // Closing also clears the caller's handle, so the calls below get a null handle.
  EXPECT_EQ(m, nullptr);
  auto start = std::chrono::steady_clock::now();
  WaitForMutex(m);
  ReleaseSyncMutex(m);  // silently nothing
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::string log = ProductLog();
  EXPECT_NE(log.find(std::string("] ") + kWaitFailed + "\r\n"), std::string::npos);
  EXPECT_EQ(log.find(kWaitAbandoned), std::string::npos);
}

TEST_F(SyncHelpers, NamedLockCreationFailureIsLoggedAndTheBlockStillRuns) {
  bool ran = false;
  {
    // A name with a slash is rejected, so both the creation failure and the failed wait are
    // logged.
    CNamedMutexLock lock("bad/name");
    ran = true;
  }
  EXPECT_TRUE(ran);
  std::string log = ProductLog();
  EXPECT_NE(log.find(kMutexCreationFailed), std::string::npos);
  EXPECT_NE(log.find(kWaitFailed), std::string::npos);
}

}  // namespace
