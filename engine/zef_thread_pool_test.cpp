/*
 * Exercises the thread pool with fake jobs on real threads. FakeJob counts start and attached runs
 * apart and can spin through suspension points until g_StopDownload is raised; StubbornJob ignores
 * every stop until the test releases it. The fixture sets four segments and, on teardown, raises
 * the stop flag before Shutdown so that spinning jobs leave their loops and the joins return
 * quickly. Tests that drop the fixture's pool make a fresh one so that TearDown still has a pool
 * to shut down.
 */
#include "engine/zef_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "engine/engine_globals.h"
#include "tests/wait_until.h"

namespace {

using namespace std::chrono_literals;

using zeftest::WaitUntil;

// A job that records how it is run. With `spin` it counts until g_StopDownload is raised, passing
// a suspension point on every step, like the HTTP read loop.
class FakeJob : public IExecContext {
 public:
  explicit FakeJob(bool spin = false) : spin_(spin) {}

  // Counts calls, so a test can tell whether AssignJob or the worker attached the event.
  bool AttachEvent(std::shared_ptr<platform::Event> event) override {
    std::lock_guard lock(m_);
    attached_ = std::move(event);
    ++attachCalls_;
    return true;
  }
  bool Execute(bool startedByStartEvent) override {
    (startedByStartEvent ? startRuns : attachedRuns)++;
    while (spin_ && g_StopDownload.load() == 0) {
      ++steps;
      // The point where a paused worker stops; the pause test relies on it to hold the counter
      // still.
      platform::SuspensionPoint();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  void DeleteContext() override {}
  // Sets the attached event the pool handed over, which is how a test asks a worker for an extra
  // run.
  void SignalEvent() override {
    std::lock_guard lock(m_);
    if (attached_) attached_->Set();
  }
  std::string AttachedName() const {
    std::lock_guard lock(m_);
    return attached_ ? attached_->Name() : std::string();
  }
  int AttachCalls() const {
    std::lock_guard lock(m_);
    return attachCalls_;
  }

  std::atomic<int> startRuns{0};
  std::atomic<int> attachedRuns{0};
  std::atomic<long> steps{0};

 private:
  const bool spin_;
  mutable std::mutex m_;
  std::shared_ptr<platform::Event> attached_;  // guarded by m_
  int attachCalls_ = 0;                        // guarded by m_
};

class ThreadPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_NoOfParts = 4;
    g_StopDownload = 0;
  }
  void TearDown() override {
    // Raised before Shutdown so spinning jobs return and the joins do not wait out their bound;
    // lowered after for the next test.
    g_StopDownload = 1;
    pool->Shutdown();
    g_StopDownload = 0;
  }
  std::vector<std::shared_ptr<FakeJob>> AssignJobs(int count, bool spin = false) {
    std::vector<std::shared_ptr<FakeJob>> jobs;
    for (int i = 0; i < count; ++i) {
      jobs.push_back(std::make_shared<FakeJob>(spin));
      EXPECT_TRUE(pool->AssignJob(jobs.back()));
    }
    return jobs;
  }

  std::shared_ptr<CZefThreadPool> pool = std::make_shared<CZefThreadPool>();
};

TEST_F(ThreadPoolTest, CreatesOneNamedWorkerPerSegmentOnce) {
  ASSERT_TRUE(pool->CreateThreads());
  std::vector<int> ids = pool->ThreadIds();
  ASSERT_EQ(ids.size(), 4u);
  // Four distinct thread ids; the map keeps them ordered, so the second call's list compares
  // equal.
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), 4u);
  for (int id : ids)
    EXPECT_EQ(pool->GetThreadEvent(id, false)->Name(), "Thread_" + std::to_string(id));

  EXPECT_TRUE(pool->CreateThreads());
  EXPECT_EQ(pool->ThreadIds(), ids);
}

TEST_F(ThreadPoolTest, SegmentCountBelowOneGivesFourWorkers) {
  // Below one falls back to kDefaultThreadCount.
  g_NoOfParts = 0;
  ASSERT_TRUE(pool->CreateThreads());
  EXPECT_EQ(pool->ThreadCount(), 4);
  EXPECT_EQ(pool->ThreadIds().size(), 4u);
}

TEST_F(ThreadPoolTest, TheLastAssignmentAttachesEveryEventAndExtraJobsFindNoWorker) {
  ASSERT_TRUE(pool->CreateThreads());
  auto jobs = AssignJobs(3);
  // Three of four jobs: the job count has not reached the worker count, so nothing is attached
  // yet.
  for (auto& job : jobs) EXPECT_EQ(job->AttachCalls(), 0);
  jobs.push_back(std::make_shared<FakeJob>());
  // The fourth job fills the last worker and attaches every job's event at once, each exactly one
  // time, with four distinct names.
  EXPECT_TRUE(pool->AssignJob(jobs.back()));

  std::set<std::string> names;
  for (auto& job : jobs) {
    EXPECT_EQ(job->AttachCalls(), 1);
    names.insert(job->AttachedName());
  }
  EXPECT_EQ(names.size(), 4u);
  for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(pool->JobAt(i), jobs[i]);

  // Every worker has a job, so a fifth finds none, and JobAt past the end is null.
  EXPECT_FALSE(pool->AssignJob(std::make_shared<FakeJob>()));
  EXPECT_EQ(pool->JobAt(4), nullptr);
}

TEST_F(ThreadPoolTest, StartEventsRunEveryJobOnceAndReportDone) {
  ASSERT_TRUE(pool->CreateThreads());
  auto jobs = AssignJobs(4);
  pool->StartThreads();
  // StartThreads marks every worker busy.
  for (int id : pool->ThreadIds()) EXPECT_FALSE(pool->IsAvailable(id));

  pool->SignalStartEvents();
  // With a null abort, WaitAllDone waits until all four done events are set.
  ASSERT_TRUE(pool->WaitAllDone(nullptr));
  for (auto& job : jobs) {
    EXPECT_EQ(job->startRuns.load(), 1);
    EXPECT_EQ(job->attachedRuns.load(), 0);
  }
  // The done events were reset, so a second round waits for a second run.
  for (int id : pool->ThreadIds()) EXPECT_FALSE(pool->GetDoneEvent(id)->IsSet());
  pool->SignalStartEvents();
  ASSERT_TRUE(pool->WaitAllDone(nullptr));
  for (auto& job : jobs) EXPECT_EQ(job->startRuns.load(), 2);
}

TEST_F(ThreadPoolTest, AttachedEventRunsTheJobAgainWithoutReportingDone) {
  ASSERT_TRUE(pool->CreateThreads());
  auto jobs = AssignJobs(4);
  pool->StartThreads();
  // Sets only job 2's attached event; the other workers keep waiting.
  jobs[2]->SignalEvent();
  ASSERT_TRUE(WaitUntil([&] { return jobs[2]->attachedRuns.load() == 1; }));
  // SetIdle resets the attached event after the run, so the job runs once only.
  ASSERT_TRUE(WaitUntil([&] {
    for (int id : pool->ThreadIds())
      if (pool->GetThreadEvent(id, false)->IsSet()) return false;
    return true;
  }));
  EXPECT_EQ(jobs[2]->attachedRuns.load(), 1);
  // An attached run never sets a done event.
  for (int id : pool->ThreadIds()) EXPECT_FALSE(pool->GetDoneEvent(id)->IsSet());
}

TEST_F(ThreadPoolTest, AWorkerWithoutAJobReportsDoneAndEnds) {
  ASSERT_TRUE(pool->CreateThreads());
  // Three jobs for four workers: the fourth worker finds no job and returns, and its DoneOnExit
  // sets its done event, so WaitAllDone still completes; the three jobs get their events from
  // their own workers.
  auto jobs = AssignJobs(3);
  pool->StartThreads();
  pool->SignalStartEvents();
  EXPECT_TRUE(pool->WaitAllDone(nullptr));
  for (auto& job : jobs) EXPECT_EQ(job->startRuns.load(), 1);
}

TEST_F(ThreadPoolTest, PauseStopsEveryWorkerAndResumeContinues) {
  // Without threads only the pause flag changes.
  pool->SuspendAll();  // no threads: nothing happens
  pool->ResumeAll();
  ASSERT_TRUE(pool->CreateThreads());
  auto jobs = AssignJobs(4, /*spin=*/true);
  pool->StartThreads();
  pool->SignalStartEvents();
  // Waits until every worker is spinning before pausing.
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& job : jobs)
      if (job->steps.load() == 0) return false;
    return true;
  }));

  pool->SuspendAll();
  // A worker may finish the step it is in; wait until every counter has settled.
  std::vector<long> paused;
  auto snapshot = [&] {
    std::vector<long> now;
    for (auto& job : jobs) now.push_back(job->steps.load());
    return now;
  };
  // A step already begun may finish after SuspendAll, so the test waits for two snapshots 50 ms
  // apart to match before checking that nothing moves for 300 ms more.
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<long> before = snapshot();
    std::this_thread::sleep_for(50ms);
    paused = snapshot();
    return before == paused;
  }));
  std::this_thread::sleep_for(300ms);
  for (size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i]->steps.load(), paused[i]);

  pool->ResumeAll();
  EXPECT_TRUE(WaitUntil([&] {
    for (size_t i = 0; i < jobs.size(); ++i)
      if (jobs[i]->steps.load() == paused[i]) return false;
    return true;
  }));
}

TEST_F(ThreadPoolTest, ShutdownOfAPausedPoolEndsEveryWorker) {
  ASSERT_TRUE(pool->CreateThreads());
  auto jobs = AssignJobs(4, /*spin=*/true);
  pool->StartThreads();
  pool->SignalStartEvents();
  ASSERT_TRUE(WaitUntil([&] { return jobs[3]->steps.load() > 0; }));
  pool->SuspendAll();

  // Lets the spinning jobs return once Shutdown resumes them.
  g_StopDownload = 1;
  pool->Shutdown();
  EXPECT_FALSE(pool->HasThreads());
  // Every worker holds the pool until it ends; when only ours is left, all of them have ended.
  std::weak_ptr<CZefThreadPool> weak = pool;
  pool.reset();
  EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }, 10s));
  // A fresh pool for TearDown, which calls Shutdown on it.
  pool = std::make_shared<CZefThreadPool>();
}

TEST_F(ThreadPoolTest, NeverStartedWorkersEndOnShutdown) {
  ASSERT_TRUE(pool->CreateThreads());
  auto jobs = AssignJobs(2);
  // Workers never resumed by StartThreads are resumed by Shutdown, see the shutdown event and
  // return without running their jobs.
  pool->Shutdown();
  std::weak_ptr<CZefThreadPool> weak = pool;
  pool.reset();
  EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }, 10s));
  for (auto& job : jobs) EXPECT_EQ(job->startRuns.load(), 0);
  pool = std::make_shared<CZefThreadPool>();
}

TEST_F(ThreadPoolTest, ResetJobsFreesEveryWorker) {
  ASSERT_TRUE(pool->CreateThreads());
  auto jobs = AssignJobs(2);
  pool->ResetJobs();
  // jobs_ is emptied, so position 0 is null.
  EXPECT_EQ(pool->JobAt(0), nullptr);
  for (int id : pool->ThreadIds()) {
    std::shared_ptr<IExecContext> job;
    EXPECT_TRUE(pool->GetThreadJob(id, job));
    EXPECT_EQ(job, nullptr);
    EXPECT_TRUE(pool->IsAvailable(id));
  }
  std::shared_ptr<IExecContext> unknown;
  // An id not in the table reports false and leaves `unknown` as it was.
  EXPECT_FALSE(pool->GetThreadJob(-5, unknown));
}

// A job that ignores every stop until the test lets it go, then still touches its own state.
class StubbornJob : public IExecContext {
 public:
  explicit StubbornJob(std::shared_ptr<std::atomic<bool>> release) : release_(std::move(release)) {}
  bool AttachEvent(std::shared_ptr<platform::Event> event) override {
    attached_ = std::move(event);
    return true;
  }
  bool Execute(bool) override {
    running = true;
    while (!*release_) std::this_thread::sleep_for(1ms);
    // Runs only after the release, so these writes happen after Shutdown gave up on the worker and
    // the test let go of the job.
    for (int i = 0; i < 1000; ++i) scratch_[i % 16] += i;  // memory of a job nobody else holds
    return true;
  }
  void DeleteContext() override {}
  void SignalEvent() override {}
  std::atomic<bool> running{false};

 private:
  std::shared_ptr<std::atomic<bool>> release_;
  std::shared_ptr<platform::Event> attached_;
  long scratch_[16] = {};
};

TEST(ThreadPoolOwnership, AWorkerOutlivingTheShutdownBoundKeepsWhatItTouchesAlive) {
  g_NoOfParts = 1;
  auto release = std::make_shared<std::atomic<bool>>(false);
  // A 100 ms bound, so Shutdown gives up on the worker while it is still inside Execute.
  auto pool = std::make_shared<CZefThreadPool>(/*shutdownWaitMs=*/100);
  ASSERT_TRUE(pool->CreateThreads());
  auto job = std::make_shared<StubbornJob>(release);
  ASSERT_TRUE(pool->AssignJob(job));
  pool->StartThreads();
  pool->SignalStartEvents();
  ASSERT_TRUE(WaitUntil([&] { return job->running.load(); }));

  pool->Shutdown();  // gives up on the worker after its bound
  EXPECT_FALSE(pool->HasThreads());
  // Drops the pool's references to the job, leaving the worker's own and the test's.
  pool->ReleaseJobs();
  std::weak_ptr<CZefThreadPool> weakPool = pool;
  std::weak_ptr<StubbornJob> weakJob = job;
  pool.reset();
  job.reset();
  EXPECT_FALSE(weakJob.expired());  // the late worker still holds its job and the pool

  *release = true;  // the worker now finishes on memory only it holds; sanitizers watch this
  EXPECT_TRUE(WaitUntil([&] { return weakPool.expired() && weakJob.expired(); }));
  // Restores the count the fixture tests expect, since this test has no fixture.
  g_NoOfParts = 4;
}

TEST(ThreadPoolOwnership, APoolNotSharedOwnedCreatesNoThreads) {
  CZefThreadPool pool;
  // A pool on the stack has no shared owner, so weak_from_this is empty and no threads are made.
  EXPECT_FALSE(pool.CreateThreads());
  EXPECT_FALSE(pool.HasThreads());
}

}  // namespace
