// The program natively on Wayland under a headless weston: its dialogs are children of the window
// they belong to, so the compositor keeps them with it and places them there. What the program
// asks of the compositor is read from the toolkit's own protocol trace (WAYLAND_DEBUG).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/gtk/atspi_reader.h"
#include "tests/file_contents.h"
#include "tests/piped_program.h"
#include "tests/session_bus.h"
#include "tests/temp_home.h"
#include "tests/wait_until.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Node = platform::ui::gtk::AccessibleNode;
using Reader = platform::ui::gtk::AtspiReader;

// Brings up a headless weston, a private D-Bus session with the accessibility bus, and a slow
// product server used as the HTTP proxy. Each test then starts the program inside that
// environment.
class WaylandDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing tool skips the test rather than failing it.
    for (const char* tool : {"weston", "dbus-daemon"}) {
      if (!zeftest::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    if (!fs::exists("/usr/share/dbus-1/services/org.a11y.Bus.service")) GTEST_SKIP() << "at-spi2-core is not installed";
    const std::string run = home_.Root() + "/run";
    fs::create_directories(run);
    // The runtime directory is made private to its owner, which is what Wayland sockets expect of
    // XDG_RUNTIME_DIR.
    fs::permissions(run, fs::perms::owner_all);
    fs::create_directories(home_.Home() + "/Desktop");
    home_.Set("XDG_RUNTIME_DIR", run);
    // With DISPLAY removed and GDK_BACKEND set to wayland, there is no X11 to fall back on, so the
    // program has to run natively on Wayland.
    home_.Set("DISPLAY", std::nullopt);
    const std::string socket = "wayland-zef-test";
    weston_ = std::make_unique<zeftest::PipedProgram>(std::vector<std::string>{
        "weston", "--backend=headless-backend.so", "--use-pixman", "--width=1024", "--height=768",
        "--socket=" + socket, "--idle-time=0", "--shell=desktop-shell.so", "--log=" + home_.Root() + "/weston.log"});
    // weston creates its socket in the runtime directory once it is listening; the wait polls for
    // that file for up to 60 seconds.
    ASSERT_TRUE(zeftest::WaitUntil([&] { return fs::exists(run + "/" + socket); }, 60s)) << "weston did not start";
    home_.Set("WAYLAND_DISPLAY", socket);
    home_.Set("GDK_BACKEND", "wayland");
    bus_ = std::make_unique<zeftest::SessionBus>(home_.Root() + "/bus", zeftest::SessionBus::Services::Installed);
    ASSERT_TRUE(bus_->Started()) << "no private D-Bus session";
    ASSERT_TRUE(Reader::Connect()) << "the accessibility bus did not start";
    // Slow enough that the download runs all through the test.
    server_ = std::make_unique<zeftest::PipedProgram>(std::vector<std::string>{
        ZEF_PRODUCT_SERVER_PATH, "--size", std::to_string(64u << 20), "--rate", std::to_string(32u << 10)});
    std::optional<std::string> line = server_->ReadLine(30s);
    // The server's first line is "proxy " followed by host:port; substr(6) drops those six
    // characters to leave the address.
    ASSERT_TRUE(line && line->starts_with("proxy ")) << line.value_or("no line");
    home_.Set("http_proxy", "http://" + line->substr(6));
  }

  void TearDown() override {
    // The program goes first, so it ends before the server, bus and compositor it depends on
    // disappear.
    program_.reset();
    server_.reset();
    bus_.reset();
    weston_.reset();
  }

  // Whether the program has a window of that role whose tree holds a node of `role` and `name`.
  bool Shows(const std::string& windowRole, const std::string& role, const std::string& name) {
    // Each window the accessibility reader finds for the program's pid is searched through its
    // whole node tree.
    for (const Node& w : Reader::WindowsOf(program_->Pid())) {
      if (w.role == windowRole && w.Find(role, name)) return true;
    }
    return false;
  }

  ScopedTempHome home_;
  std::unique_ptr<zeftest::PipedProgram> weston_;
  std::unique_ptr<zeftest::SessionBus> bus_;
  std::unique_ptr<zeftest::PipedProgram> server_;
  std::unique_ptr<zeftest::PipedProgram> program_;
};

TEST_F(WaylandDialogTest, TheCancelQuestionIsAChildOfTheWindowItBelongsTo) {
  const std::string trace = home_.Root() + "/protocol";
  program_ = std::make_unique<zeftest::PipedProgram>(std::vector<std::string>{
      "sh", "-c", std::string("WAYLAND_DEBUG=client exec '") + ZEF_APP_PATH + "' 2>'" + trace + "'"});
  ASSERT_TRUE(program_->Started());
  ASSERT_TRUE(zeftest::WaitUntil([&] { return Shows("frame", "push button", "Cancel"); }, 90s)) << "no window";
  // Pressing Cancel while the download runs brings up the confirmation, an alert that has a No
  // button.
  ASSERT_TRUE(Reader::DoAction(program_->Pid(), "push button", "Cancel", "press"));
  ASSERT_TRUE(zeftest::WaitUntil([&] { return Shows("alert", "push button", "No"); }, 60s)) << "no question";

  // The toplevels in the order the program made them: the window first, then the question.
  std::vector<std::string> toplevels;
  std::string parentOfLast;
  // The trace grows while the program runs, so it is re-read until a second toplevel exists and
  // has a set_parent.
  ASSERT_TRUE(zeftest::WaitUntil([&] {
    const std::string text = zeftest::ReadFile(trace);
    static const std::regex kMade(R"(get_toplevel\(new id xdg_toplevel@(\d+)\))");
    static const std::regex kParent(R"(xdg_toplevel@(\d+)\.set_parent\(xdg_toplevel@(\d+)\))");
    toplevels.clear();
    // The ids are collected in the order the toplevels were created. Only a set_parent on the
    // last-created one counts, and a later match for the same id replaces an earlier one.
    for (std::sregex_iterator m(text.begin(), text.end(), kMade), end; m != end; ++m) toplevels.push_back((*m)[1]);
    parentOfLast.clear();
    for (std::sregex_iterator m(text.begin(), text.end(), kParent), end; m != end; ++m) {
      if (toplevels.size() >= 2 && (*m)[1] == toplevels.back()) parentOfLast = (*m)[2];
    }
    return toplevels.size() >= 2 && !parentOfLast.empty();
  }, 30s)) << toplevels.size() << " toplevels; the question names no parent";
  EXPECT_EQ(parentOfLast, toplevels.front()) << "the question's parent is not the download window";
  // A zero wait that returns false means the program is still running after the question appeared.
  EXPECT_FALSE(program_->WaitFor(0ms)) << "the program ended";
}

}  // namespace
