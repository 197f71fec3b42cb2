/*
 * Runs StatusNotifierWatch against a private dbus-daemon and an external watcher program. The
 * first test checks that a host that is already present is known right after construction, before
 * the main context runs. The second checks that availability and the callback follow the watcher
 * starting and exiting. Each test is skipped when dbus-daemon is not on the path.
 */
#include "platform/ui/gtk/status_notifier_item.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "platform/ui/gtk/spin_main_context.h"
#include "tests/piped_program.h"
#include "tests/session_bus.h"
#include "tests/temp_home.h"

namespace platform::ui::gtk {
namespace {

using namespace std::chrono_literals;

class StatusNotifierWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zeftest::OnPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_ = std::make_unique<zeftest::SessionBus>(home_.Root() + "/bus");
    ASSERT_TRUE(bus_->Started());
    // A client that authenticates and says Hello to the bus gets a unique name, which name
    // watching and signal subscriptions require.
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_->Address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(connection_);
  }
  void TearDown() override {
    if (connection_) g_object_unref(connection_);
    watcher_.reset();
    bus_.reset();
  }

  void StartWatcher() {
    watcher_ = std::make_unique<zeftest::PipedProgram>(std::vector<std::string>{ZEF_DESKTOP_SERVICES_PATH, "--watcher"});
    // The first test relies on the watcher's host being registered by the time this line has been
    // read.
    ASSERT_EQ(watcher_->ReadLine(30s), "ready");
  }

  ScopedTempHome home_;
  std::unique_ptr<zeftest::SessionBus> bus_;
  std::unique_ptr<zeftest::PipedProgram> watcher_;
  GDBusConnection* connection_ = nullptr;
};

TEST_F(StatusNotifierWatchTest, AHostThatIsThereIsKnownFromTheStartWithoutWaitingForTheLoop) {
  StartWatcher();
  int changes = 0;
  StatusNotifierWatch watch(connection_, [&](bool) { ++changes; });
  EXPECT_TRUE(watch.Available());
  // The later look-ups agree and report nothing new.
  g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  // Spinning lets the name-appeared re-read arrive; a change count of zero shows it agreed with
  // the sync answer.
  SpinMainContext([] { return false; }, 1s);
  EXPECT_TRUE(watch.Available());
  EXPECT_EQ(changes, 0);
}

TEST_F(StatusNotifierWatchTest, AHostFollowsTheWatcherComingAndGoing) {
  bool last = false;
  StatusNotifierWatch watch(connection_, [&](bool available) { last = available; });
  // With no watcher yet, the sync read gets no reply and the watch starts unavailable.
  EXPECT_FALSE(watch.Available());
  StartWatcher();
  EXPECT_TRUE(SpinMainContext([&] { return watch.Available(); })) << "the new watcher's host was not noticed";
  EXPECT_TRUE(last);
  // Ending the program drops the watcher's name, and the vanished callback clears availability
  // without another call.
  watcher_.reset();
  EXPECT_TRUE(SpinMainContext([&] { return !watch.Available(); })) << "the watcher's end was not noticed";
  EXPECT_FALSE(last);
}

}  // namespace
}  // namespace platform::ui::gtk
