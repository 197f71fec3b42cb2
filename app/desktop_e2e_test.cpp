// The program on a virtual X server with a private session bus, against stand-ins for a desktop's
// tray hosts and notification server: the window can always be found again.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/fake_program.h"
#include "tests/file_contents.h"
#include "tests/piped_program.h"
#include "tests/temp_home.h"
#include "tests/wait_until.h"
#include "tests/xvfb_display.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Where the close-to-tray caption button sits in the 564-pixel-wide window.
constexpr int kCloseToTrayX = 564 - 19 - 7 + 9;
constexpr int kCloseToTrayY = 5 + 9;

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xprop", "dbus-daemon", "gdbus"}) {
      if (!zeftest::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    display_ = std::make_unique<zeftest::XvfbDisplay>();
    ASSERT_TRUE(display_->Started()) << "Xvfb did not start";
    fs::create_directories(home_.Home() + "/Desktop");
    fs::create_directories(home_.Root() + "/run");
    home_.Set("XDG_RUNTIME_DIR", home_.Root() + "/run");
    WriteFakeProgram(home_.Root() + "/bin/xdg-open");
    home_.Set("PATH", home_.Root() + "/bin:" + std::getenv("PATH"));
    // A bus of this test's own: no tray host or notification server but the ones it starts.
    bus_ = std::make_unique<zeftest::PipedProgram>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    std::optional<std::string> address = bus_->ReadLine(30s);
    ASSERT_TRUE(address && !address->empty()) << "dbus-daemon gave no address";
    home_.Set("DBUS_SESSION_BUS_ADDRESS", *address);
    StartServer();
  }

  void TearDown() override {
    programs_.clear();
    services_.reset();
    wm_.reset();
    server_.reset();
    bus_.reset();
    display_.reset();
  }

  // The demo product server, slow enough that the download outlasts the test by far (34 minutes):
  // a window that comes back must have been brought back, not shown because the download ended.
  void StartServer(uint64_t size = 64u << 20, uint64_t rate = 32u << 10) {
    server_ = std::make_unique<zeftest::PipedProgram>(std::vector<std::string>{
        ZEF_PRODUCT_SERVER_PATH, "--size", std::to_string(size), "--rate", std::to_string(rate)});
    ASSERT_TRUE(server_->Started());
    std::optional<std::string> line = server_->ReadLine(30s);
    ASSERT_TRUE(line && line->starts_with("proxy ")) << line.value_or("no line");
    home_.Set("http_proxy", "http://" + line->substr(6));
  }

  // Starts the desktop-service stand-ins with the given roles and waits until they are ready.
  void StartServices(std::vector<std::string> roles) {
    roles.insert(roles.begin(), ZEF_DESKTOP_SERVICES_PATH);
    services_ = std::make_unique<zeftest::PipedProgram>(roles);
    ASSERT_TRUE(services_->Started());
    ASSERT_EQ(ServicesLine("ready"), "ready");
  }

  // The next line of the stand-ins that starts with `prefix`; others are skipped.
  std::string ServicesLine(const std::string& prefix, std::chrono::milliseconds bound = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      std::optional<std::string> line = services_->ReadLine(1s);
      if (line && line->starts_with(prefix)) return *line;
    }
    return {};
  }

  zeftest::PipedProgram& Launch() {
    programs_.push_back(std::make_unique<zeftest::PipedProgram>(std::vector<std::string>{ZEF_APP_PATH}));
    EXPECT_TRUE(programs_.back()->Started());
    return *programs_.back();
  }

  std::string WaitForWindow(int pid) {
    std::vector<std::string> ids;
    zeftest::WaitUntil([&] { return !(ids = zeftest::WindowsOf(pid)).empty(); }, 60s);
    return ids.empty() ? std::string() : ids[0];
  }

  static void Click(const std::string& window, int x, int y) {
    ASSERT_TRUE(zeftest::RunForOutput(
        {"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}));
  }

  // Holds for the whole span, checked every 100 ms.
  template <typename Condition>
  static bool Holds(Condition condition, std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      if (!condition()) return false;
      std::this_thread::sleep_for(100ms);
    }
    return condition();
  }

  // The window's _NET_WM_USER_TIME: the time of the latest user action it claims; 0 when none.
  static uint32_t UserTime(const std::string& window) {
    std::string out = zeftest::RunForOutput({"xprop", "-id", window, "_NET_WM_USER_TIME"}).value_or("");
    size_t at = out.find("= ");
    return at == std::string::npos ? 0 : uint32_t(std::strtoul(out.c_str() + at + 2, nullptr, 10));
  }

  // Every viewable window of `pid`, whatever its title (xdotool's ids).
  static std::vector<std::string> VisibleWindowsOf(int pid) {
    std::istringstream lines(
        zeftest::RunForOutput({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid)})
            .value_or(""));
    std::vector<std::string> ids;
    for (std::string id; std::getline(lines, id);) {
      if (!id.empty()) ids.push_back(id);
    }
    return ids;
  }

  // The viewable tooltip windows of `pid`.
  static std::vector<std::string> TooltipsOf(int pid) {
    std::vector<std::string> tips;
    for (const std::string& id : VisibleWindowsOf(pid)) {
      if (zeftest::RunForOutput({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"}).value_or("").find("_TOOLTIP") !=
          std::string::npos) {
        tips.push_back(id);
      }
    }
    return tips;
  }

  static std::string Item(const std::string& registered) { return registered.substr(std::string("registered ").size()); }

  static std::optional<std::string> ItemProperty(const std::string& item, const std::string& property) {
    return zeftest::RunForOutput({"gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem",
                                  "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                                  property});
  }

  static std::optional<std::string> ActivateItem(const std::string& item) {
    return zeftest::RunForOutput({"gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem",
                                  "--method", "org.kde.StatusNotifierItem.Activate", "0", "0"});
  }

  ScopedTempHome home_;
  std::unique_ptr<zeftest::XvfbDisplay> display_;
  std::unique_ptr<zeftest::PipedProgram> bus_;
  std::unique_ptr<zeftest::PipedProgram> server_;
  std::unique_ptr<zeftest::PipedProgram> wm_;
  std::unique_ptr<zeftest::PipedProgram> services_;
  std::vector<std::unique_ptr<zeftest::PipedProgram>> programs_;
};

TEST_F(DesktopTest, WithoutATrayHostCloseToTrayLeavesTheWindowMinimisedInTheTaskList) {
  if (!zeftest::OnPath("openbox")) GTEST_SKIP() << "openbox is not installed";
  // A window manager keeps the task list (_NET_CLIENT_LIST) and the minimised state.
  wm_ = std::make_unique<zeftest::PipedProgram>(std::vector<std::string>{"openbox", "--sm-disable"});
  ASSERT_TRUE(zeftest::WaitUntil([] {
    return zeftest::RunForOutput({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).value_or("").find("window id") !=
           std::string::npos;
  }));
  zeftest::PipedProgram& program = Launch();
  const std::string window = WaitForWindow(program.Pid());
  ASSERT_FALSE(window.empty()) << "the program shows no window";
  Click(window, kCloseToTrayX, kCloseToTrayY);

  auto state = [&] { return zeftest::RunForOutput({"xprop", "-id", window, "WM_STATE"}).value_or(""); };
  ASSERT_TRUE(zeftest::WaitUntil([&] { return state().find("Iconic") != std::string::npos; })) << state();
  std::ostringstream hex;
  hex << "0x" << std::hex << std::stoul(window);
  auto inTaskList = [&] {
    return zeftest::RunForOutput({"xprop", "-root", "_NET_CLIENT_LIST"}).value_or("").find(hex.str()) !=
           std::string::npos;
  };
  EXPECT_TRUE(Holds([&] { return inTaskList() && state().find("Iconic") != std::string::npos; }, 3s))
      << "the window left the task list: " << state();
  // The user gets it back from there.
  ASSERT_TRUE(zeftest::RunForOutput({"xdotool", "windowactivate", "--sync", window}));
  EXPECT_TRUE(zeftest::WaitUntil([&] { return state().find("Normal") != std::string::npos; })) << state();
}

TEST_F(DesktopTest, AStatusNotifierHostGetsTheAnimatedItemAndActivateBringsTheWindowBack) {
  StartServices({"--watcher"});
  zeftest::PipedProgram& program = Launch();
  const std::string window = WaitForWindow(program.Pid());
  ASSERT_FALSE(window.empty()) << "the program shows no window";
  Click(window, kCloseToTrayX, kCloseToTrayY);

  const std::string registered = ServicesLine("registered ");
  ASSERT_FALSE(registered.empty()) << "no item registered";
  const std::string item = Item(registered);
  EXPECT_TRUE(item.starts_with("org.kde.StatusNotifierItem-" + std::to_string(program.Pid()) + "-")) << item;
  EXPECT_TRUE(zeftest::WaitUntil([&] { return zeftest::WindowsOf(program.Pid()).empty(); })) << "the window stays on screen";
  // The icon changes every 500 ms while in the tray.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ServicesLine("newicon ", 10s).empty()) << "the icon does not animate";
  EXPECT_NE(ItemProperty(item, "Id").value_or("").find("'example.quorvel.ZefDownloadManager'"), std::string::npos);
  std::string tip = ItemProperty(item, "ToolTip").value_or("");
  EXPECT_NE(tip.find("Quorvel Downloading..."), std::string::npos) << tip;
  EXPECT_NE(tip.find("%"), std::string::npos) << tip;
  std::string pixmap = ItemProperty(item, "IconPixmap").value_or("");
  EXPECT_NE(pixmap.find("(16, 16, "), std::string::npos) << pixmap.substr(0, 80);

  ASSERT_TRUE(ActivateItem(item)) << "Activate failed";
  EXPECT_FALSE(WaitForWindow(program.Pid()).empty()) << "Activate did not bring the window back";
  EXPECT_EQ(ServicesLine("unregistered "), "unregistered " + item) << "the icon stays after the window came back";

  // Hidden again, and then the tray host goes: the window comes back rather than stay lost.
  Click(window, kCloseToTrayX, kCloseToTrayY);
  ASSERT_FALSE(ServicesLine("registered ").empty());
  ASSERT_TRUE(zeftest::WaitUntil([&] { return zeftest::WindowsOf(program.Pid()).empty(); }));
  services_.reset();
  EXPECT_FALSE(WaitForWindow(program.Pid()).empty()) << "the window stayed hidden after its tray went";
  EXPECT_FALSE(program.WaitFor(0ms)) << "the program ended";
}

TEST_F(DesktopTest, AnXEmbedTrayGetsTheIconAndAClickOnItBringsTheWindowBack) {
  StartServices({"--xembed-tray"});
  zeftest::PipedProgram& program = Launch();
  const std::string window = WaitForWindow(program.Pid());
  ASSERT_FALSE(window.empty()) << "the program shows no window";
  Click(window, kCloseToTrayX, kCloseToTrayY);
  const std::string docked = ServicesLine("docked ");
  ASSERT_FALSE(docked.empty()) << "no icon docked in the tray";
  // The docked icon is a window of the program too: look at the main window itself.
  auto shown = [&] {
    std::vector<std::string> ids = zeftest::WindowsOf(program.Pid());
    return std::find(ids.begin(), ids.end(), window) != ids.end();
  };
  ASSERT_TRUE(zeftest::WaitUntil([&] { return !shown(); })) << "the window stays on screen";
  std::istringstream at(docked.substr(7));
  int x = 0, y = 0;
  at >> x >> y;
  ASSERT_TRUE(zeftest::RunForOutput({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  EXPECT_TRUE(zeftest::WaitUntil(shown)) << "a click on the icon did not bring the window back";
}

// Debian's trayer, a real XEmbed tray, rather than our stand-in: the pointer resting on the icon
// opens its tooltip while the icon goes on animating and the download goes on.
TEST_F(DesktopTest, InTrayerTheIconOpensItsTooltipWhenThePointerRestsOnIt) {
  if (!zeftest::OnPath("trayer")) GTEST_SKIP() << "trayer is not installed";
  services_ = std::make_unique<zeftest::PipedProgram>(std::vector<std::string>{
      "trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "120", "--heighttype",
      "pixel", "--height", "32", "--SetDockType", "false", "--transparent", "false"});
  ASSERT_TRUE(services_->Started());
  // trayer takes the tray before it shows its panel.
  ASSERT_TRUE(zeftest::WaitUntil([] {
    return zeftest::RunForOutput({"xdotool", "search", "--onlyvisible", "--class", "trayer"}).has_value();
  }, 60s)) << "trayer shows no panel";
  zeftest::PipedProgram& program = Launch();
  const std::string window = WaitForWindow(program.Pid());
  ASSERT_FALSE(window.empty()) << "the program shows no window";
  Click(window, kCloseToTrayX, kCloseToTrayY);

  // The docked icon is the program's only other viewable window.
  std::string icon;
  bool hidden = false;
  ASSERT_TRUE(zeftest::WaitUntil([&] {
    icon.clear();
    hidden = true;
    for (const std::string& id : VisibleWindowsOf(program.Pid())) {
      if (id == window) hidden = false;
      else icon = id;
    }
    return hidden && !icon.empty();
  }, 60s)) << (hidden ? "no icon docked in trayer" : "the window stays on screen");
  ASSERT_TRUE(zeftest::RunForOutput({"xdotool", "mousemove", "--window", icon, "8", "8"}));
  // GTK opens a tooltip half a second after the pointer stops; the icon changes every 500 ms.
  EXPECT_TRUE(zeftest::WaitUntil([&] { return !TooltipsOf(program.Pid()).empty(); }, 20s))
      << "no tooltip while the pointer rests on the icon";
  EXPECT_TRUE(Holds([&] { return !TooltipsOf(program.Pid()).empty(); }, 3s)) << "the tooltip closed by itself";
}

TEST_F(DesktopTest, ASecondLaunchBringsTheFirstWindowOutOfTheTray) {
  StartServices({"--watcher"});
  zeftest::PipedProgram& first = Launch();
  const std::string window = WaitForWindow(first.Pid());
  ASSERT_FALSE(window.empty()) << "the program shows no window";
  Click(window, kCloseToTrayX, kCloseToTrayY);
  ASSERT_FALSE(ServicesLine("registered ").empty());
  ASSERT_TRUE(zeftest::WaitUntil([&] { return zeftest::WindowsOf(first.Pid()).empty(); }));

  const uint32_t hiddenAt = UserTime(window);

  zeftest::PipedProgram& second = Launch();
  const std::string box = WaitForWindow(second.Pid());
  ASSERT_FALSE(box.empty()) << "the second copy shows no notice";
  // The first window stays where it is until the notice is answered.
  EXPECT_TRUE(Holds([&] { return zeftest::WindowsOf(first.Pid()).empty(); }, 1s));
  Click(box, 316, 136);
  std::optional<int> code = second.WaitFor(30s);
  ASSERT_TRUE(code) << "the second copy did not end";
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(WaitForWindow(first.Pid()).empty()) << "the first window did not come back";
  EXPECT_TRUE(fs::is_empty(home_.Home() + "/Desktop")) << "the download ended: the window showed itself for that";
  EXPECT_FALSE(first.WaitFor(0ms));
  // It comes with the time of the click on the notice, so a window manager that keeps windows from
  // stealing the focus gives it the focus: the user asked for it.
  EXPECT_GT(UserTime(window), hiddenAt) << "the window carries no newer user action than its own last one";
}

TEST_F(DesktopTest, ADownloadCompletedWhileTheUserIsElsewhereIsToldAndTheNotificationBringsTheWindow) {
  StartServices({"--notifications", "--invoke-default"});
  // 4 MiB at 4 x 32 KiB/s: the user has long turned to another window when it completes.
  StartServer(4u << 20, 32u << 10);
  // The installer does not open: the program waits with its notice, so the window outlives the
  // notification.
  WriteFakeProgram(home_.Root() + "/bin/xdg-open", "exit 3");
  zeftest::PipedProgram& program = Launch();
  const std::string window = WaitForWindow(program.Pid());
  ASSERT_FALSE(window.empty()) << "the program shows no window";
  Click(window, 100, 250);  // the user's last action in the program: a click on its panel

  // Another program takes the focus later than that click; the window's own later wish for the
  // focus is older and the X server refuses it, as a desktop keeps a window from stealing the focus.
  programs_.push_back(std::make_unique<zeftest::PipedProgram>(
      std::vector<std::string>{"xmessage", "-geometry", "+0+0", "elsewhere"}));
  std::string elsewhere;
  ASSERT_TRUE(zeftest::WaitUntil([&] {
    elsewhere = zeftest::RunForOutput({"xdotool", "search", "--onlyvisible", "--class", "Xmessage"}).value_or("");
    return !elsewhere.empty();
  }, 60s)) << "xmessage shows no window";
  elsewhere = elsewhere.substr(0, elsewhere.find('\n'));
  ASSERT_TRUE(zeftest::RunForOutput({"xdotool", "windowfocus", "--sync", elsewhere}));
  auto focus = [] {
    std::string id = zeftest::RunForOutput({"xdotool", "getwindowfocus"}).value_or("");
    return id.substr(0, id.find('\n'));
  };

  const std::string notified = ServicesLine("notify ", 180s);
  ASSERT_FALSE(notified.empty()) << "no notification; the program " << (program.WaitFor(0ms) ? "ended" : "still runs");
  EXPECT_NE(notified.find("\tQuorvel Download Manager\tDownload complete\t"), std::string::npos) << notified;
  EXPECT_NE(notified.find("\tdefault,Show,\texample.quorvel.ZefDownloadManager"), std::string::npos) << notified;
  // The stand-in picks its default action, with the time of that click: the window takes the focus.
  ASSERT_FALSE(ServicesLine("invoked ").empty());
  EXPECT_TRUE(zeftest::WaitUntil([&] { return focus() == window; }, 30s))
      << "the focus is on " << focus() << ", not on the window " << window;
  EXPECT_FALSE(program.WaitFor(0ms)) << "the program ended";
}

TEST_F(DesktopTest, TheCancelQuestionBelongsToTheWindowAndIsCentredOnIt) {
  zeftest::PipedProgram& program = Launch();
  const std::string window = WaitForWindow(program.Pid());
  ASSERT_FALSE(window.empty()) << "the program shows no window";
  Click(window, 481, 313);  // the Cancel button
  std::string box;
  ASSERT_TRUE(zeftest::WaitUntil([&] {
    for (const std::string& id : zeftest::WindowsOf(program.Pid())) {
      if (id != window) box = id;
    }
    return !box.empty();
  }, 60s)) << "no question";
  std::ostringstream hex;
  hex << "0x" << std::hex << std::stoul(window);
  std::string transient = zeftest::RunForOutput({"xprop", "-id", box, "WM_TRANSIENT_FOR"}).value_or("");
  EXPECT_NE(transient.find(hex.str()), std::string::npos) << transient;
  auto centre = [](const std::string& id) {
    std::string out = zeftest::RunForOutput({"xdotool", "getwindowgeometry", "--shell", id}).value_or("");
    auto value = [&](const std::string& key) {
      size_t at = out.find(key + "=");
      return at == std::string::npos ? -100000 : std::atoi(out.c_str() + at + key.size() + 1);
    };
    return std::pair{value("X") + value("WIDTH") / 2, value("Y") + value("HEIGHT") / 2};
  };
  auto [wx, wy] = centre(window);
  auto [bx, by] = centre(box);
  EXPECT_LE(std::abs(wx - bx), 2) << wx << " " << bx;
  EXPECT_LE(std::abs(wy - by), 2) << wy << " " << by;
}

TEST_F(DesktopTest, AWholeDownloadPrintsNothingOnStandardError) {
  StartServices({"--notifications", "--watcher"});
  StartServer(1u << 20, 4u << 20);
  const std::string errors = home_.Root() + "/stderr";
  zeftest::PipedProgram program({"sh", "-c", std::string("exec '") + ZEF_APP_PATH + "' 2>'" + errors + "'"});
  ASSERT_TRUE(program.Started());
  std::optional<int> code = program.WaitFor(180s);
  ASSERT_TRUE(code) << "the program did not end";
  EXPECT_EQ(*code, 0);
  EXPECT_FALSE(fs::is_empty(home_.Home() + "/Desktop")) << "no installer";
  EXPECT_EQ(zeftest::ReadFile(errors), "");
}

}  // namespace
