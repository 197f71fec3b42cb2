#include "platform/sync/mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/sync/single_instance.h"
#include "platform/sync/thread.h"
#include "tests/child_process.h"
#include "tests/other_account.h"
#include "tests/temp_folder.h"
#include "tests/temp_home.h"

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

// Another account squats the lock folder and holds the instance lock there: the program must not
// report "already running" for ever, and must not use a folder it does not own.
TEST(SingleInstanceLock, ALockFolderAnotherAccountMadeIsNotUsed) {
  if (std::string why = zeftest::OtherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string name = "zef-squat-" + std::to_string(CurrentProcessId());
  for (bool runtimeFolder : {true, false}) {
    zeftest::TempFolder temp;
    const std::string shared = zeftest::MakeSharedFolder(temp.path());
    ScopedTempHome home;
    home.Set("XDG_RUNTIME_DIR", runtimeFolder ? std::optional<std::string>(shared.substr(0, shared.size() - 1))
                                              : std::nullopt);
    home.Set("TMPDIR", shared);
    const std::string squatted = shared + (runtimeFolder ? "zef" : "zef-" + std::to_string(::getuid()));
    const std::string instance = squatted + "/" + name + ".instance";
    // One process holds the lock (no child of flock's), so killing it lets go of everything.
    const int squatter = zeftest::StartAsOtherAccount("mkdir -m 0755 '" + squatted + "' && exec 9>'" + instance +
                                                      "' && flock 9 && exec sleep 600");
    ASSERT_GT(squatter, 0);
    // Held once a try of our own is refused.
    bool held = false;
    for (int i = 0; i < 3000 && !held; ++i) {
      if (std::filesystem::exists(instance)) {
        const int probe = zeftest::SpawnProgram("/usr/bin/flock", {"-n", instance, "true"});
        held = zeftest::WaitChild(probe) == 1;
      }
      if (!held) SleepMs(10);
    }
    EXPECT_TRUE(held) << "the squatter never took its lock";

    const std::string folder = LockFolder();
    EXPECT_NE(folder, squatted + "/") << (runtimeFolder ? "runtime folder" : "temporary folder");
    EXPECT_EQ(folder, home.Home() + "/.cache/zef/") << (runtimeFolder ? "runtime folder" : "temporary folder");
    EXPECT_TRUE(SingleInstanceLock(name).Acquired()) << (runtimeFolder ? "runtime folder" : "temporary folder");
    zeftest::KillChild(squatter);
    zeftest::WaitChild(squatter);
  }
}

// Without a runtime folder, and with the lock folder in the temporary folder made first by another
// account, every copy of the user must still find the one lock: the first copy holds it and the
// second is refused. With a home the lock lives there; without one there is no private place at
// all, and no copy runs (each says why) rather than two. A replacement of a random name per process
// let both copies run.
TEST(SingleInstanceLock, TwoCopiesFindOneLockWhenAnotherAccountMadeTheirFolder) {
  if (std::string why = zeftest::OtherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
  for (bool withHome : {true, false}) {
    SCOPED_TRACE(withHome ? "with a home" : "without a home");
    const std::string name = "zef-copies-" + std::to_string(CurrentProcessId()) + (withHome ? "-h" : "-n");
    zeftest::TempFolder temp;
    const std::string shared = zeftest::MakeSharedFolder(temp.path());
    ScopedTempHome home;
    home.Set("XDG_RUNTIME_DIR", std::nullopt);
    home.Set("TMPDIR", shared);
    if (!withHome) home.Set("HOME", "");
    // The user's own cache folder keeps its modes.
    namespace fs = std::filesystem;
    if (withHome) {
      fs::create_directory(home.Home() + "/.cache");
      fs::permissions(home.Home() + "/.cache", static_cast<fs::perms>(0755));
    }
    const std::string squatted = shared + "zef-" + std::to_string(::getuid());
    ASSERT_EQ(zeftest::RunAsOtherAccount("mkdir -m 0777 '" + squatted + "'"), 0);

    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    pid_t child = fork();
    if (child == 0) {
      SingleInstanceLock lock(name);
      char c = lock.Acquired() ? 'y' : (lock.Problem().empty() ? 'n' : 'p');
      if (write(ready[1], &c, 1) != 1) _exit(2);
      if (read(hold[0], &c, 1) < 0) _exit(2);
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    SingleInstanceLock second(name);
    EXPECT_FALSE(second.Acquired()) << "two copies hold the lock";
    if (withHome) {
      EXPECT_EQ(c, 'y');
      EXPECT_EQ(second.Problem(), "");
      EXPECT_EQ(LockFolder(), home.Home() + "/.cache/zef/");
      EXPECT_EQ(fs::status(home.Home() + "/.cache").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    } else {
      EXPECT_EQ(c, 'p');
      EXPECT_EQ(second.Problem(), squatted + ": it is owned by another account");
      EXPECT_EQ(LockFolder(), "");
      EXPECT_FALSE(OpenNamedMutex("zef-copies"));
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], hold[0], hold[1]}) close(fd);
    EXPECT_TRUE(std::filesystem::is_empty(squatted)) << "a lock file went into the other account's folder";
  }
}

// Copies of one user started from different environments (one from the desktop session, one from a
// shell whose XDG_RUNTIME_DIR is missing, names a folder that is gone, or is not a folder at all)
// share the home and so the temporary folder: the one that starts second must find the first's lock.
TEST(SingleInstanceLock, CopiesWithAndWithoutARuntimeFolderFindOneLock) {
  zeftest::TempFolder temp;
  ScopedTempHome home;
  const std::string runtime = temp.path() + "runtime";
  ASSERT_TRUE(std::filesystem::create_directory(runtime));
  const std::string notAFolder = temp.path() + "file";
  { std::ofstream(notAFolder) << "x"; }
  const std::optional<std::string> others[] = {std::nullopt, temp.path() + "gone", notAFolder};
  for (bool desktopFirst : {true, false}) {
    for (const std::optional<std::string>& other : others) {
      SCOPED_TRACE(std::string(desktopFirst ? "desktop copy first, other " : "other copy first, other ") +
                   other.value_or("unset"));
      const std::string name = "zef-envs-" + std::to_string(CurrentProcessId());
      home.Set("XDG_RUNTIME_DIR", desktopFirst ? std::optional<std::string>(runtime) : other);
      std::optional<SingleInstanceLock> first(name);
      ASSERT_TRUE(first->Acquired());
      home.Set("XDG_RUNTIME_DIR", desktopFirst ? other : std::optional<std::string>(runtime));
      EXPECT_FALSE(SingleInstanceLock(name).Acquired()) << "two copies hold the lock";
      first.reset();
      EXPECT_TRUE(SingleInstanceLock(name).Acquired()) << "the lock outlived its holder";
    }
  }
}

}  // namespace
}  // namespace platform
