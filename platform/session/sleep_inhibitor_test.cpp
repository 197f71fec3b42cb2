/*
 * Tests SleepInhibitor against a private bus. For each test the fixture puts that bus's address in
 * DBUS_SYSTEM_BUS_ADDRESS and restores the old value afterwards. The tests count the Inhibit lines
 * and "released" lines that zeftest::StandInLogind reports through Calls(). They cover four
 * things: the lock following Hold, the lock ending when a holding process is killed, a refusal
 * reported once per wish, and a missing bus ending in a failure rather than a hang.
 */
#include "platform/session/sleep_inhibitor.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/piped_program.h"
#include "tests/session_bus.h"
#include "tests/temp_folder.h"
#include "tests/wait_until.h"

namespace {

using platform::session::SleepInhibitor;
using zeftest::WaitUntil;

constexpr const char* kWho = "Zef Download Manager";
constexpr const char* kWhy = "Downloading Quorvel";
// The fields are joined by '|' in Inhibit's argument order: what, who, why, mode.
const std::string kInhibitLine = "inhibit idle:sleep|Zef Download Manager|Downloading Quorvel|block";

// Counts exact matches only, so a line must equal the whole expected text.
size_t Count(const std::vector<std::string>& lines, const std::string& line) {
  return size_t(std::count(lines.begin(), lines.end(), line));
}

// A private bus standing in for the system bus, with the stand-in logind on it.
class SleepInhibitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old address is kept so TearDown can put it back, or unset the variable if there was
    // none.
    if (const char* old = ::getenv("DBUS_SYSTEM_BUS_ADDRESS")) oldAddress_ = old;
    ASSERT_TRUE(bus_.Started());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.Address().c_str(), 1);
  }
  void TearDown() override {
    if (oldAddress_) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", oldAddress_->c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

  zeftest::TempFolder folder_;
  // bus_ is declared after folder_ so the folder exists before the bus is given a path inside it.
  zeftest::SessionBus bus_{folder_.path() + "/bus"};
  std::optional<std::string> oldAddress_;
};

TEST_F(SleepInhibitorTest, HoldsTheLockOnlyWhileWantedAndOnEveryWayOut) {
  zeftest::StandInLogind logind(folder_.path() + "/calls");
  ASSERT_TRUE(logind.Ready());
  {
    SleepInhibitor inhibitor(kWho, kWhy);
    inhibitor.Hold(true);
    ASSERT_TRUE(WaitUntil([&] { return inhibitor.Held(); }));
    EXPECT_EQ(logind.Calls(), std::vector<std::string>{kInhibitLine});

    inhibitor.Hold(false);  // a pause
    // Hold(false) closes the descriptor before returning, so Held is false at once, with no wait.
    EXPECT_FALSE(inhibitor.Held());
    ASSERT_TRUE(WaitUntil([&] { return Count(logind.Calls(), "released") == 1; }));

    inhibitor.Hold(true);  // resumed, then the window closes while it holds
    ASSERT_TRUE(WaitUntil([&] { return inhibitor.Held(); }));
    // wanted_ is already true, so Hold returns early and no Inhibit call is made.
    inhibitor.Hold(true);  // asking again takes no second lock
  }
  // Leaving the scope runs the destructor, which closes the second lock: two Inhibit calls, two
  // releases.
  ASSERT_TRUE(WaitUntil([&] { return Count(logind.Calls(), "released") == 2; }));
  EXPECT_EQ(Count(logind.Calls(), kInhibitLine), 2u);
}

TEST_F(SleepInhibitorTest, ALockEndsWithAKilledProcess) {
  zeftest::StandInLogind logind(folder_.path() + "/calls");
  ASSERT_TRUE(logind.Ready());
  // The helper program holds the lock and prints "held" once it has it.
  zeftest::PipedProgram holder({ZEF_SLEEP_INHIBITOR_HOLDER});
  ASSERT_TRUE(holder.Started());
  ASSERT_EQ(holder.ReadLine(std::chrono::seconds(60)), "held");
  EXPECT_EQ(Count(logind.Calls(), "released"), 0u);
  ::kill(holder.Pid(), SIGKILL);
  ASSERT_TRUE(holder.WaitFor(std::chrono::seconds(30)).has_value());
  // SIGKILL runs no destructor, so the release can only come from the kernel closing the process's
  // descriptors.
  EXPECT_TRUE(WaitUntil([&] { return Count(logind.Calls(), "released") == 1; }));
}

TEST_F(SleepInhibitorTest, ARefusalIsReportedOnceAndAskedAgainOnlyAfterARelease) {
  zeftest::StandInLogind logind(folder_.path() + "/calls", /*refuse=*/true);
  ASSERT_TRUE(logind.Ready());
  std::mutex m;
  std::vector<std::string> failures;
  SleepInhibitor inhibitor(kWho, kWhy, [&](const std::string& why) {
    std::lock_guard lock(m);
    failures.push_back(why);
  });
  const auto failureCount = [&] {
    std::lock_guard lock(m);
    return failures.size();
  };
  inhibitor.Hold(true);
  ASSERT_TRUE(WaitUntil([&] { return failureCount() == 1; }));
  // The failure text carries logind's error through Reason, which here contains "Permission
  // denied".
  EXPECT_NE(failures[0].find("Permission denied"), std::string::npos) << failures[0];
  EXPECT_FALSE(inhibitor.Held());
  // Still wanted and refused, so this call changes nothing and no new Inhibit follows.
  inhibitor.Hold(true);
  // The release clears refused_, so the Hold(true) after it asks once more and fails a second
  // time, giving two Inhibit lines.
  inhibitor.Hold(false);
  inhibitor.Hold(true);
  ASSERT_TRUE(WaitUntil([&] { return failureCount() == 2; }));
  EXPECT_EQ(Count(logind.Calls(), kInhibitLine), 2u);
}

// The address names a socket path where nothing listens, so opening the bus fails instead of
// waiting for an answer.
TEST(SleepInhibitorWithoutBus, ANoSystemBusIsAFailureNotAHang) {
  const char* old = ::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  zeftest::TempFolder folder;
  const std::string address = "unix:path=" + folder.path() + "/no-bus";
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  std::mutex m;
  std::string failure;
  {
    SleepInhibitor inhibitor(kWho, kWhy, [&](const std::string& why) {
      std::lock_guard lock(m);
      failure = why;
    });
    inhibitor.Hold(true);
    EXPECT_TRUE(WaitUntil([&] {
      std::lock_guard lock(m);
      return !failure.empty();
    }));
    EXPECT_FALSE(inhibitor.Held());
  }
  // The failure is read after the inhibitor is destroyed, so the callback thread can no longer
  // write it.
  EXPECT_NE(failure.find("no system bus"), std::string::npos) << failure;
  if (saved) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
  else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
