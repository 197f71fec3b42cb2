/*
 * Runs each test against a private dbus-daemon with a recording notification server that prints
 * one line per Notify and invokes default actions by itself. The tests drive DesktopNotifications
 * on the main context, compare the server's lines with what Show sent, and count callbacks to show
 * each default action calls back once. The second test removes the server to show that a failed
 * Notify leaves no callback.
 */
#include "platform/ui/gtk/desktop_notifications.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/gtk/spin_main_context.h"
#include "tests/piped_program.h"
#include "tests/temp_home.h"

namespace platform::ui::gtk {
namespace {

using namespace std::chrono_literals;

// A private session bus with the recording notification server on it.
class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails where dbus-daemon is missing.
    if (!zeftest::OnPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_ = std::make_unique<zeftest::PipedProgram>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    // --print-address=1 makes the daemon write the bus address as its first stdout line.
    std::optional<std::string> address = bus_->ReadLine(30s);
    ASSERT_TRUE(address && !address->empty());
    // Set before the server starts, so it finds the private bus rather than the user's.
    home_.Set("DBUS_SESSION_BUS_ADDRESS", *address);
    server_ = std::make_unique<zeftest::PipedProgram>(
        std::vector<std::string>{ZEF_DESKTOP_SERVICES_PATH, "--notifications", "--invoke-default"});
    // Waiting for "ready" keeps Notify from reaching the bus before the server owns its name.
    ASSERT_EQ(server_->ReadLine(30s), "ready");
    // The flags make the connection authenticate and register with the bus as a client.
    connection_ = g_dbus_connection_new_for_address_sync(
        address->c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(connection_);
  }
  void TearDown() override {
    // Torn down in dependency order: the connection, then the server, then the bus both use.
    if (connection_) g_object_unref(connection_);
    server_.reset();
    bus_.reset();
  }

  ScopedTempHome home_;
  std::unique_ptr<zeftest::PipedProgram> bus_;
  std::unique_ptr<zeftest::PipedProgram> server_;
  GDBusConnection* connection_ = nullptr;
};

TEST_F(NotificationsTest, TheServerGetsTheWholeNotificationAndItsDefaultActionCallsBack) {
  DesktopNotifications notifications(connection_, "example.quorvel.ZefDownloadManager");
  int picked = 0;
  notifications.Show({"Quorvel Download Manager", "Download failed", "It could not be downloaded."}, [&](const std::string&) { ++picked; });
  std::string line;
  auto next = [&](const std::string& prefix) {
    // Spins the main context while polling the server's output in 10 ms slices until a line starts
    // with the prefix; `line` keeps the last one read.
    return SpinMainContext([&] {
      line = server_->ReadLine(10ms).value_or("");
      return line.starts_with(prefix);
    });
  };
  ASSERT_TRUE(next("notify "));
  // Tab-separated: id, app name, summary, body, actions with a trailing comma, then the
  // desktop-entry hint.
  EXPECT_EQ(line, "notify 1\tQuorvel Download Manager\tDownload failed\tIt could not be downloaded.\tdefault,Show,\t"
                   "example.quorvel.ZefDownloadManager");
  ASSERT_TRUE(SpinMainContext([&] { return picked == 1; })) << "the default action did not call back";

  // Another notification's action, or a second signal for the same one, calls nothing more.
  notifications.Show({"Quorvel Download Manager", "Download complete", ""}, nullptr);
  ASSERT_TRUE(next("notify 2"));
  ASSERT_TRUE(next("invoked 2"));
  // The predicate never returns true, so this simply gives late signals a second to arrive.
  SpinMainContext([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(picked, 1);
}

TEST_F(NotificationsTest, WithoutAServerNothingIsShownAndNothingBreaks) {
  // With the server gone, Notify fails and the completion frees its pending call without storing
  // anything.
  server_.reset();
  DesktopNotifications notifications(connection_, "example.quorvel.ZefDownloadManager");
  bool picked = false;
  notifications.Show({"Quorvel Download Manager", "Download complete", ""}, [&](const std::string&) { picked = true; });
  SpinMainContext([] { return false; }, std::chrono::seconds(1));
  EXPECT_FALSE(picked);
}

}  // namespace
}  // namespace platform::ui::gtk
