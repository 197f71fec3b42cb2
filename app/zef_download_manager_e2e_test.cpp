// The whole program on a virtual X server: the demo product server is the user's proxy, the
// desktop's "open" command is a recording stand-in.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ui/gtk/atspi_reader.h"
#include "support/cpu_info.h"
#include "tests/fake_program.h"
#include "tests/file_contents.h"
#include "tests/minisign_tool.h"
#include "tests/other_account.h"
#include "tests/piped_program.h"
#include "tests/product_log_folder.h"
#include "tests/session_bus.h"
#include "tests/temp_home.h"
#include "tests/wait_until.h"
#include "tests/xvfb_display.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using zeftest::ReadFile;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zeftest::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    display_ = std::make_unique<zeftest::XvfbDisplay>();
    ASSERT_TRUE(display_->Started()) << "Xvfb did not start";
    fs::create_directories(home_.Home() + "/Desktop");
    // The single-instance lock lives in the runtime folder: keep it to this test.
    fs::create_directories(home_.Root() + "/run");
    home_.Set("XDG_RUNTIME_DIR", home_.Root() + "/run");
    WriteFakeProgram(bin() + "/xdg-open");
    home_.Set("PATH", bin() + ":" + std::getenv("PATH"));
  }
  void TearDown() override { display_.reset(); }

  // Starts the demo product server and points the user's proxy setting at it.
  // `more` are further options of the server (an ETag of its own).
  void StartServer(uint64_t size, uint64_t rate, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{ZEF_PRODUCT_SERVER_PATH, "--size", std::to_string(size), "--rate", std::to_string(rate)};
    args.insert(args.end(), more.begin(), more.end());
    server_ = std::make_unique<zeftest::PipedProgram>(args);
    ASSERT_TRUE(server_->Started());
    std::optional<std::string> line = server_->ReadLine(30s);
    ASSERT_TRUE(line && line->starts_with("proxy ")) << line.value_or("no line");
    proxy_ = "http://" + line->substr(6);
    home_.Set("http_proxy", proxy_);
  }

  // Has the product server do `command` (see its usage) and waits for its answer.
  bool TellServer(const std::string& command, const std::string& answer, std::chrono::seconds limit = 120s) {
    if (!server_->WriteLine(command)) return false;
    std::optional<std::string> line = server_->ReadLine(limit);
    return line && *line == answer;
  }

  // The body bytes the product server has sent in all so far.
  std::optional<uint64_t> BodyBytesSent() {
    if (!server_->WriteLine("count")) return std::nullopt;
    std::optional<std::string> line = server_->ReadLine(30s);
    if (!line || !line->starts_with("sent ")) return std::nullopt;
    return std::stoull(line->substr(5));
  }

  std::string bin() const { return home_.Root() + "/bin"; }
  std::string InstallerName() const { return CCPUInfo().isOS64bit() ? "Quorvelx64.exe" : "Quorvel.exe"; }
  std::string TempFolder() const { return home_.Home() + "/.local/share/Tarnvale/ZefDownloadTemp/"; }
  std::string AutostartEntry() const { return home_.ConfigHome() + "/autostart/ZefDownloadMgr.desktop"; }

  // What the server serves for the installer, fetched separately through the same proxy.
  std::string ServedInstaller() {
    std::string url = std::string(InstallerName() == "Quorvel.exe" ? ZEF_PRODUCT_URL_X86 : ZEF_PRODUCT_URL_X64);
    std::optional<std::string> body = zeftest::RunForOutput({"curl", "-sf", "--proxy", proxy_, url}, 120s);
    return body.value_or("");
  }

  ScopedTempHome home_;
  std::unique_ptr<zeftest::XvfbDisplay> display_;
  std::unique_ptr<zeftest::PipedProgram> server_;
  std::string proxy_;
};

TEST_F(ProgramTest, DownloadsOpensTheInstallerCleansUpAndEnds) {
  StartServer(3u << 20, 1u << 20);
  zeftest::PipedProgram program({ZEF_APP_PATH});
  ASSERT_TRUE(program.Started());
  std::optional<int> code = program.WaitFor(180s);
  ASSERT_TRUE(code) << "the program did not end by itself";
  EXPECT_EQ(*code, 0);

  const std::string installer = home_.Home() + "/Desktop/" + InstallerName();
  ASSERT_TRUE(fs::exists(installer));
  std::string served = ServedInstaller();
  ASSERT_EQ(served.size(), 3u << 20);
  EXPECT_TRUE(ReadFile(installer) == served) << "the installer differs from what the server serves";

  std::optional<std::vector<std::string>> opened = RecordedArguments(bin() + "/xdg-open", 20s);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, std::vector<std::string>{installer});

  ASSERT_TRUE(fs::is_directory(TempFolder()));
  EXPECT_TRUE(fs::is_empty(TempFolder()));
  EXPECT_FALSE(fs::exists(AutostartEntry()));
}

TEST_F(ProgramTest, ASecondCopyShowsTheNoticeAndEndsLeavingTheFirstAlone) {
  if (!zeftest::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  // Slow enough that the first copy is still downloading while the second one runs.
  StartServer(2u << 20, 24u << 10);
  zeftest::PipedProgram first({ZEF_APP_PATH});
  ASSERT_TRUE(first.Started());
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (zeftest::WindowsOf(first.Pid()).empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  ASSERT_FALSE(zeftest::WindowsOf(first.Pid()).empty()) << "the first copy shows no window";
  // The desktop entry's StartupWMClass matches the window's class (instance and class name).
  std::optional<std::string> wmClass = zeftest::RunForOutput({"xprop", "-id", zeftest::WindowsOf(first.Pid())[0], "WM_CLASS"});
  ASSERT_TRUE(wmClass);
  EXPECT_NE(wmClass->find("\"example.quorvel.ZefDownloadManager\", \"example.quorvel.ZefDownloadManager\""),
            std::string::npos)
      << *wmClass;
  while (!fs::exists(AutostartEntry()) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(AutostartEntry()));

  zeftest::PipedProgram second({ZEF_APP_PATH});
  ASSERT_TRUE(second.Started());
  std::vector<std::string> boxes;
  deadline = std::chrono::steady_clock::now() + 60s;
  while ((boxes = zeftest::WindowsOf(second.Pid())).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  ASSERT_EQ(boxes.size(), 1u) << "the second copy shows no notice";
  EXPECT_FALSE(second.WaitFor(1s)) << "the second copy ended before its notice was answered";

  // The notice is the single-button box (398 x 169 pixels); its OK button sits at the No button's
  // place.
  std::optional<std::string> geometry = zeftest::RunForOutput({"xdotool", "getwindowgeometry", boxes[0]});
  ASSERT_TRUE(geometry);
  EXPECT_NE(geometry->find("398x169"), std::string::npos) << *geometry;
  ASSERT_TRUE(zeftest::RunForOutput({"xdotool", "mousemove", "--window", boxes[0], "316", "136", "click", "1"}));
  std::optional<int> secondCode = second.WaitFor(30s);
  ASSERT_TRUE(secondCode) << "the second copy did not end after its notice";
  EXPECT_EQ(*secondCode, 0);

  // The first copy goes on untouched and finishes its download.
  EXPECT_FALSE(first.WaitFor(0ms));
  EXPECT_TRUE(fs::exists(AutostartEntry()));
  std::optional<int> firstCode = first.WaitFor(180s);
  ASSERT_TRUE(firstCode);
  EXPECT_EQ(*firstCode, 0);
  EXPECT_EQ(fs::file_size(home_.Home() + "/Desktop/" + InstallerName()), 2u << 20);
}

// What one run of the program printed and how it ended.
struct RunResult {
  std::optional<int> code;
  std::string out;
  std::string err;
};

RunResult RunProgram(const std::vector<std::string>& args, const std::string& errFile) {
  std::vector<std::string> command{"sh", "-c", "exec \"$@\" 2>'" + errFile + "'", "sh", ZEF_APP_PATH};
  command.insert(command.end(), args.begin(), args.end());
  zeftest::PipedProgram program(command);
  RunResult result;
  if (!program.Started()) return result;
  result.code = program.WaitFor(60s);
  result.out = program.DrainOutput();
  result.err = ReadFile(errFile);
  return result;
}

// Every file under a folder, relative to it.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) files.push_back(fs::relative(entry.path(), folder).string());
  }
  return files;
}

TEST_F(ProgramTest, OptionsPrintAndEndWithoutATraceAndAnUnknownOneGivesUsage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string outStart;
    std::string errStart;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: zef-download-manager [--help | --version] [--at-log-on]\n", ""},
      {{"-h"}, 0, "Usage: zef-download-manager", ""},
      {{"--version"}, 0, "zef-download-manager 1.", ""},
      {{"--version", "--help"}, 0, "zef-download-manager 1.", ""},
      {{"--bogus"}, 2, "", "zef-download-manager: unknown option '--bogus'\nUsage: zef-download-manager"},
      {{"--help", "installer.exe"}, 2, "", "zef-download-manager: unknown option 'installer.exe'\nUsage:"},
  };
  zeftest::ProductLogFolder log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    RunResult r = RunProgram(c.args, home_.Root() + "/stderr");
    ASSERT_TRUE(r.code) << "the program did not end by itself";
    EXPECT_EQ(*r.code, c.code);
    EXPECT_TRUE(r.out.starts_with(c.outStart)) << r.out;
    EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
    if (c.outStart.empty()) {
      EXPECT_EQ(r.out, "");
    }
    if (c.errStart.empty()) {
      EXPECT_EQ(r.err, "");
    }
    // No log-on entry, no folders or parts, no log lines.
    EXPECT_EQ(FilesUnder(home_.Home()), std::vector<std::string>{}) << FilesUnder(home_.Home()).front();
    EXPECT_EQ(log.ReadLog(), "");
  }
}

TEST_F(ProgramTest, WithoutADisplayItSaysSoAndFails) {
  home_.Set("DISPLAY", std::nullopt);
  home_.Set("WAYLAND_DISPLAY", std::nullopt);
  RunResult r = RunProgram({}, home_.Root() + "/stderr");
  ASSERT_TRUE(r.code) << "the program did not end by itself";
  EXPECT_EQ(*r.code, 1);
  EXPECT_NE(r.err.find("zef-download-manager: cannot open the display"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(AutostartEntry()));
}

// The single-button message box (398 x 169 pixels) among the program's windows, once it shows;
// nothing when the program ends first.
std::optional<std::string> WaitForBox(zeftest::PipedProgram& program, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && !program.WaitFor(0ms)) {
    for (const std::string& id : zeftest::WindowsOf(program.Pid())) {
      std::optional<std::string> geometry = zeftest::RunForOutput({"xdotool", "getwindowgeometry", id});
      if (geometry && geometry->find("398x169") != std::string::npos) return id;
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// The desktop cannot open the installer: the program shows it in the file manager (or opens its
// folder where there is none), names it in a box and ends once the box is answered. An opener that
// succeeds leads to neither.
TEST_F(ProgramTest, AnInstallerThatDoesNotOpenIsRevealedAndNamedBeforeTheProgramEnds) {
  if (!zeftest::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  if (!zeftest::OnPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  struct Case {
    std::string name;
    bool opens;
    bool fileManager;
  };
  const Case cases[] = {{"no application, a file manager", false, true},
                        {"no application, no file manager", false, false},
                        {"an application, a file manager", true, true}};
  StartServer(256u << 10, 16u << 20);
  const std::string installer = home_.Home() + "/Desktop/" + InstallerName();
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zeftest::ProductLogFolder log;
    fs::remove(installer);
    zeftest::SessionBus bus(home_.Root() + "/bus" + std::to_string(round));
    ASSERT_TRUE(bus.Started());
    const std::string shownRecord = home_.Root() + "/shown" + std::to_string(round++);
    std::optional<zeftest::StandInFileManager> fileManager;
    if (c.fileManager) {
      fileManager.emplace(shownRecord);
      ASSERT_TRUE(fileManager->Ready()) << "the stand-in file manager did not start (python3-gi missing?)";
    }
    fs::remove(bin() + "/xdg-open.args");
    WriteFakeProgram(bin() + "/xdg-open",
                     c.opens ? "exit 0" : "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3");

    zeftest::PipedProgram program({ZEF_APP_PATH});
    ASSERT_TRUE(program.Started());
    if (c.opens) {
      std::optional<int> code = program.WaitFor(180s);
      ASSERT_TRUE(code) << "the program did not end by itself";
      EXPECT_EQ(*code, 0);
      EXPECT_EQ(RecordedArguments(bin() + "/xdg-open", 0s), std::vector<std::string>{installer});
      EXPECT_FALSE(fileManager->ShownItems(0s));
      EXPECT_EQ(log.ReadLog().find("Could not open"), std::string::npos) << log.ReadLog();
      continue;
    }
    std::optional<std::string> box = WaitForBox(program, 180s);
    ASSERT_TRUE(box) << "no message box showed; the program " << (program.WaitFor(0ms) ? "ended" : "still runs");
    EXPECT_FALSE(program.WaitFor(0ms)) << "the program ended before its box was answered";
    ASSERT_EQ(fs::file_size(installer), 256u << 10);
    if (c.fileManager) {
      EXPECT_EQ(fileManager->ShownItems(0s), std::vector<std::string>{"file://" + installer});
      EXPECT_EQ(RecordedArguments(bin() + "/xdg-open", 0s), std::vector<std::string>{installer});
    } else {
      // The opener's last call was for the folder.
      EXPECT_EQ(RecordedArguments(bin() + "/xdg-open", 0s), std::vector<std::string>{home_.Home() + "/Desktop"});
    }
    EXPECT_NE(log.ReadLog().find("Could not open the installer " + installer + ": xdg-open exited with status 3: " +
                                 "xdg-open: no method available for opening '" + installer + "'"),
              std::string::npos)
        << log.ReadLog();
    // OK sits at the No button's place.
    ASSERT_TRUE(zeftest::RunForOutput({"xdotool", "mousemove", "--window", *box, "316", "136", "click", "1"}));
    std::optional<int> code = program.WaitFor(30s);
    ASSERT_TRUE(code) << "the program did not end after its box";
    EXPECT_EQ(*code, 0);
  }
}

// What a screen reader sees of the window, read over AT-SPI from the program's accessibility bus.
class AccessibleProgramTest : public ProgramTest {
 protected:
  using Node = platform::ui::gtk::AccessibleNode;
  using Reader = platform::ui::gtk::AtspiReader;

  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!zeftest::OnPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    if (!fs::exists("/usr/share/dbus-1/services/org.a11y.Bus.service")) GTEST_SKIP() << "at-spi2-core is not installed";
    bus_ = std::make_unique<zeftest::SessionBus>(home_.Root() + "/bus", zeftest::SessionBus::Services::Installed);
    ASSERT_TRUE(bus_->Started()) << "no private D-Bus session";
    ASSERT_TRUE(Reader::Connect()) << "the accessibility bus did not start";
  }
  void TearDown() override {
    bus_.reset();
    ProgramTest::TearDown();
  }

  // The program's window with that role and title once it shows what `ready` asks for.
  std::optional<Node> WaitForWindow(int pid, const std::string& role, const std::string& title,
                                    const std::function<bool(const Node&)>& ready, std::chrono::seconds limit) {
    std::optional<Node> found;
    zeftest::WaitUntil(
        [&] {
          for (Node& w : Reader::WindowsOf(pid)) {
            if (w.role == role && w.name == title && ready(w)) found = std::move(w);
          }
          return found.has_value();
        },
        limit);
    return found;
  }

  // The text of the statistics line: the label after the "Statistics :" caption.
  static std::string StatisticsLine(const Node& window) {
    for (size_t i = 0; i + 1 < window.children.size(); ++i) {
      if (window.children[i].name == "Statistics :") return window.children[i + 1].name;
    }
    return {};
  }

  std::unique_ptr<zeftest::SessionBus> bus_;
};

TEST_F(AccessibleProgramTest, TheWindowShowsItsControlsAndPausesThroughItsAction) {
  // Slow enough that the download runs all through the test.
  StartServer(4u << 20, 32u << 10);
  zeftest::PipedProgram program({ZEF_APP_PATH});
  ASSERT_TRUE(program.Started());
  const std::string title = "Quorvel Download Manager";
  auto downloading = [](const Node& w) { return StatisticsLine(w).find("MB of") != std::string::npos; };
  std::optional<Node> window = WaitForWindow(program.Pid(), "frame", title, downloading, 90s);
  ASSERT_TRUE(window) << "no accessible download window";
  std::cout << platform::ui::gtk::DumpTree(*window);

  for (const char* button : {"Pause", "Cancel", "Minimize to tray", "Close to tray"}) {
    const Node* b = window->Find("push button", button);
    ASSERT_TRUE(b) << "no push button " << button;
    EXPECT_EQ(b->actions, std::vector<std::string>{"press"}) << button;
  }
  for (const char* label : {"Downloading Quorvel...", "Statistics :", "Estimated time left :", "Transfer rate :", "Downloading To :"}) {
    EXPECT_TRUE(window->Find("label", label)) << "no label " << label;
  }
  ASSERT_EQ(window->children.front().role, "label");
  const Node* bar = nullptr;
  for (const Node& c : window->children) {
    if (c.role == "progress bar") bar = &c;
  }
  ASSERT_TRUE(bar && bar->value) << "no progress bar with a value";
  EXPECT_EQ(bar->minimum, 0);
  EXPECT_EQ(bar->maximum, 100);
  EXPECT_GE(*bar->value, 0);
  EXPECT_LT(*bar->value, 99);

  // Pause through the button's action: it becomes Resume, the time left says so, and the progress
  // reports that keep coming do not overwrite it.
  ASSERT_TRUE(Reader::DoAction(program.Pid(), "push button", "Pause", "press"));
  auto paused = [](const Node& w) { return w.Find("push button", "Resume") && w.Find("label", "Paused..."); };
  window = WaitForWindow(program.Pid(), "frame", title, paused, 30s);
  ASSERT_TRUE(window) << "the window did not pause";
  const std::string stopped = StatisticsLine(*window);
  // A report that overwrote the pause would show at the engine's next progress report, which comes
  // every three seconds: every look over four seconds must still read paused.
  const auto watchEnd = std::chrono::steady_clock::now() + 4s;
  do {
    std::optional<Node> later = WaitForWindow(program.Pid(), "frame", title, [](const Node&) { return true; }, 10s);
    ASSERT_TRUE(later);
    ASSERT_TRUE(paused(*later)) << "the pause did not hold";
  } while (std::chrono::steady_clock::now() < watchEnd);

  // Resume through the same action: the count moves again.
  ASSERT_TRUE(Reader::DoAction(program.Pid(), "push button", "Resume", "press"));
  auto moving = [&stopped](const Node& w) {
    return w.Find("push button", "Pause") && !StatisticsLine(w).empty() && StatisticsLine(w) != stopped;
  };
  EXPECT_TRUE(WaitForWindow(program.Pid(), "frame", title, moving, 60s)) << "the download did not resume";

  // Cancel asks its question in an alert that reads its text and offers its buttons; No keeps going.
  ASSERT_TRUE(Reader::DoAction(program.Pid(), "push button", "Cancel", "press"));
  auto asking = [](const Node& w) {
    return w.Find("label", "Are you sure to cancel download ?") && w.Find("push button", "Yes") && w.Find("push button", "No");
  };
  std::optional<Node> question = WaitForWindow(program.Pid(), "alert", title, asking, 30s);
  ASSERT_TRUE(question) << "no accessible cancel question";
  std::cout << platform::ui::gtk::DumpTree(*question);
  ASSERT_TRUE(Reader::DoAction(program.Pid(), "push button", "No", "press"));
  const bool gone = zeftest::WaitUntil([&] {
    for (const Node& w : Reader::WindowsOf(program.Pid())) {
      if (w.role == "alert" && !w.children.empty()) return false;
    }
    return true;
  });
  EXPECT_TRUE(gone) << "the question stayed after No";
  EXPECT_FALSE(program.WaitFor(0ms)) << "No ended the program";
}

// On the way to the user the installer was swapped for another file that announces a digest of its
// own, which it matches: only the maker's signature tells. Nothing is kept or opened, and the window
// says why.
TEST_F(AccessibleProgramTest, AnInstallerSwappedOnTheWayIsNeitherKeptNorOpenedAndTheWindowSaysWhy) {
  ASSERT_TRUE(zeftest::MinisignInstalled()) << "the minisign tool is missing: run scripts/deps.sh";
  zeftest::MinisignKeyPair maker(home_.Root(), "maker");
  ASSERT_TRUE(maker.Made());
  home_.Set("ZEF_TEST_SIGNING_KEY", maker.PublicKeyLine());
  StartServer(2u << 20, 1u << 20, {"--sign-key", maker.SecretKeyPath(), "--swap"});
  zeftest::PipedProgram program({ZEF_APP_PATH});
  ASSERT_TRUE(program.Started());
  auto refused = [](const Node& w) { return StatisticsLine(w) == "Not signed by the maker"; };
  std::optional<Node> window = WaitForWindow(program.Pid(), "frame", "Quorvel Download Manager", refused, 120s);
  ASSERT_TRUE(window) << "the window never said that the installer is not signed by the maker";
  std::cout << platform::ui::gtk::DumpTree(*window);
  EXPECT_FALSE(program.WaitFor(0ms)) << "the program ended instead of backing off";
  program.Kill();
  EXPECT_FALSE(fs::exists(home_.Home() + "/Desktop/" + InstallerName()));
  EXPECT_TRUE(fs::is_empty(home_.Home() + "/Desktop")) << "nothing at all, not even a hidden copy";
  EXPECT_FALSE(fs::exists(bin() + "/xdg-open.args")) << "something was opened";
}

// Pause clicked on the real window holds every part file still; Resume finishes the installer.
TEST_F(ProgramTest, PauseHoldsEveryPartFileStillAndResumeCompletes) {
  if (!zeftest::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  constexpr uint64_t kSize = 8u << 20;
  // About 8 s per segment: the download cannot finish during the pause.
  StartServer(kSize, 256u << 10);
  zeftest::PipedProgram program({ZEF_APP_PATH});
  ASSERT_TRUE(program.Started());
  auto deadline = std::chrono::steady_clock::now() + 60s;
  std::vector<std::string> windows;
  while ((windows = zeftest::WindowsOf(program.Pid())).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  ASSERT_EQ(windows.size(), 1u) << "the program shows no window";

  // Bytes of each segment in the data file: the run of non-zero bytes from its start (the installer
  // holds no zero byte; the reserved file reads as zeros where nothing was written yet).
  auto partSizes = [&] {
    const std::string data = ReadFile(TempFolder() + InstallerName() + ".data");
    std::vector<uint64_t> sizes;
    for (uint64_t i = 0; i < 4; ++i) {
      const uint64_t start = kSize / 4 * i;
      const uint64_t end = i == 3 ? kSize : start + kSize / 4;
      uint64_t n = 0;
      while (start + n < end && start + n < data.size() && data[start + n] != '\0') ++n;
      sizes.push_back(n);
    }
    return sizes;
  };
  auto allStarted = [&] {
    for (uint64_t size : partSizes())
      if (size == 0) return false;
    return true;
  };
  while (!allStarted() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(allStarted()) << "not every segment started";

  // The Pause button's centre, in the window's pixels (dialog units 232,186 50x14 at 6x13 base units).
  auto clickPause = [&] {
    return zeftest::RunForOutput({"xdotool", "mousemove", "--window", windows[0], "385", "313", "click", "1"}).has_value();
  };
  ASSERT_TRUE(clickPause());
  // The pause has taken hold once no segment grows for a second (each gets some 256 KiB in that time
  // while it runs); the watch below then shows that it holds.
  std::vector<uint64_t> held;
  ASSERT_TRUE(zeftest::WaitUntil([&] {
    held = partSizes();
    std::this_thread::sleep_for(1s);
    return partSizes() == held;
  })) << "the part files never stood still after Pause";
  uint64_t heldTotal = 0;
  for (uint64_t size : held) heldTotal += size;
  ASSERT_LT(heldTotal, kSize);
  // A pause that did not hold lets a segment write within a second or so: watched for three.
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(partSizes(), held) << "a part file grew " << (i + 1) * 100 << " ms into the pause";
  }
  EXPECT_FALSE(program.WaitFor(0ms)) << "the program ended while paused";

  ASSERT_TRUE(clickPause());  // the same button now reads "Resume"
  std::optional<int> code = program.WaitFor(180s);
  ASSERT_TRUE(code) << "the program did not end after Resume";
  EXPECT_EQ(*code, 0);
  const std::string installer = home_.Home() + "/Desktop/" + InstallerName();
  ASSERT_TRUE(fs::exists(installer));
  EXPECT_TRUE(ReadFile(installer) == ServedInstaller()) << "the installer differs from what the server serves";
}

// The server replaces the installer with another of the same size during the download, and every
// connection under way breaks. Whether the server names no version of its file at all, or tags the
// new one "v10" after "v1", the program opens the new installer whole, never one made of both.
TEST_F(ProgramTest, AnInstallerReplacedDuringTheDownloadIsNeverOpenedMixed) {
  struct Case {
    const char* name;
    const char* tag;
    const char* newTag;
  };
  const Case cases[] = {{"no validators", "", ""}, {"a tag that holds the old one", "\"v1\"", "\"v10\""}};
  const std::string installer = home_.Home() + "/Desktop/" + InstallerName();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(TempFolder());
    fs::remove(installer);
    fs::remove(bin() + "/xdg-open.args");
    // Every body holds after 1000000 of its bytes until the replacement: however slowly this test
    // gets to replace and break (under ThreadSanitizer, on a loaded machine), the old installer
    // cannot have come whole before.
    StartServer(4u << 20, 512u << 10, {"--tag", c.tag, "--stall-after", "1000000"});
    zeftest::PipedProgram program({ZEF_APP_PATH});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(TellServer("wait 1000000", "sent")) << "the download did not get under way";
    ASSERT_TRUE(TellServer(std::string("replace ") + c.newTag, "replaced"));
    ASSERT_TRUE(TellServer("break", "broken"));
    std::optional<int> code = program.WaitFor(300s);
    ASSERT_TRUE(code) << "the program did not end by itself";
    EXPECT_EQ(*code, 0);
    std::optional<std::vector<std::string>> opened = RecordedArguments(bin() + "/xdg-open", 20s);
    ASSERT_TRUE(opened) << "nothing was opened";
    EXPECT_EQ(*opened, std::vector<std::string>{installer});
    const std::string served = ServedInstaller();
    ASSERT_EQ(served.size(), 4u << 20);
    const std::string got = ReadFile(installer);
    size_t differs = 0;
    while (differs < got.size() && differs < served.size() && got[differs] == served[differs]) ++differs;
    EXPECT_TRUE(got == served) << "the opened installer differs from the server's from byte " << differs;
  }
}

// Without a runtime folder, the lock folder in the temporary folder was made first by another
// account. A second copy of the same user still finds the first one's lock and only says that it
// is running, and the first one's installer is the server's. Without a home as well there is no
// folder of the user's own for the lock: no copy starts, and each says why.
TEST_F(ProgramTest, ASecondCopyIsRefusedWhenAnotherAccountMadeTheLockFolder) {
  if (!zeftest::OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  if (std::string why = zeftest::OtherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string shared = zeftest::MakeSharedFolder(home_.Root() + "/");
  home_.Set("XDG_RUNTIME_DIR", std::nullopt);
  home_.Set("TMPDIR", shared);
  const std::string squatted = shared + "zef-" + std::to_string(zeftest::OwnAccountId());
  ASSERT_EQ(zeftest::RunAsOtherAccount("mkdir -m 0777 '" + squatted + "'"), 0);
  // Slow enough that the first copy is still downloading while the second one runs.
  StartServer(2u << 20, 64u << 10);
  zeftest::PipedProgram first({ZEF_APP_PATH});
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(TellServer("wait 100000", "sent")) << "the first copy did not start its download";
  zeftest::PipedProgram second({ZEF_APP_PATH});
  ASSERT_TRUE(second.Started());
  std::optional<std::string> box = WaitForBox(second, 60s);
  ASSERT_TRUE(box) << "the second copy shows no notice; it " << (second.WaitFor(0ms) ? "ended" : "runs");
  ASSERT_TRUE(zeftest::RunForOutput({"xdotool", "mousemove", "--window", *box, "316", "136", "click", "1"}));
  std::optional<int> secondCode = second.WaitFor(30s);
  ASSERT_TRUE(secondCode) << "the second copy did not end after its notice";
  EXPECT_EQ(*secondCode, 0);
  std::optional<int> firstCode = first.WaitFor(180s);
  ASSERT_TRUE(firstCode);
  EXPECT_EQ(*firstCode, 0);
  const std::string installer = home_.Home() + "/Desktop/" + InstallerName();
  EXPECT_TRUE(ReadFile(installer) == ServedInstaller()) << "the installer differs from what the server serves";
  EXPECT_TRUE(fs::is_empty(squatted)) << "a lock went into the other account's folder";

  // No home: the temporary folder was the only place left.
  zeftest::ProductLogFolder log;
  home_.Set("HOME", "");
  zeftest::PipedProgram alone({ZEF_APP_PATH});
  ASSERT_TRUE(alone.Started());
  box = WaitForBox(alone, 60s);
  ASSERT_TRUE(box) << "the copy shows no notice; it " << (alone.WaitFor(0ms) ? "ended" : "runs");
  EXPECT_NE(log.ReadLog().find("Zef Download Manager cannot start: no folder of your own can hold its lock (" +
                               squatted + ": it is owned by another account)"),
            std::string::npos)
      << log.ReadLog();
  ASSERT_TRUE(zeftest::RunForOutput({"xdotool", "mousemove", "--window", *box, "316", "136", "click", "1"}));
  std::optional<int> code = alone.WaitFor(30s);
  ASSERT_TRUE(code);
  EXPECT_TRUE(fs::is_empty(squatted));
}

// Without a home the parts go to the temporary folder, whose "ZefDownloadTemp" another account made
// first. A run killed midway is continued by the next one in the same replacement folder (it asks for
// less than the whole file); the installer opened is the server's, and no other folder is left behind.
TEST_F(ProgramTest, WithoutAHomeEveryRunContinuesInOneReplacementOfAnotherAccountsFolder) {
  if (std::string why = zeftest::OtherAccountUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string shared = zeftest::MakeSharedFolder(home_.Root() + "/");
  home_.Set("TMPDIR", shared);
  home_.Set("HOME", std::nullopt);
  ASSERT_EQ(zeftest::RunAsOtherAccount("mkdir -m 0755 '" + shared + "ZefDownloadTemp'"), 0);
  const std::string replacement = shared + "ZefDownloadTemp-" + std::to_string(zeftest::OwnAccountId()) + "/";
  constexpr uint64_t kSize = 4u << 20;
  StartServer(kSize, 256u << 10);
  {
    zeftest::PipedProgram cut({ZEF_APP_PATH});
    ASSERT_TRUE(cut.Started());
    ASSERT_TRUE(TellServer("wait 1000000", "sent")) << "the first run did not get under way";
    cut.Kill();
    ASSERT_TRUE(cut.WaitFor(30s));
  }
  const std::optional<uint64_t> sentToFirst = BodyBytesSent();
  ASSERT_TRUE(sentToFirst);
  zeftest::PipedProgram program({ZEF_APP_PATH});
  ASSERT_TRUE(program.Started());
  std::optional<int> code = program.WaitFor(300s);
  ASSERT_TRUE(code) << "the program did not end by itself";
  EXPECT_EQ(*code, 0);
  // Before anything else asks the server for the installer.
  const std::optional<uint64_t> sentInAll = BodyBytesSent();
  ASSERT_TRUE(sentInAll);
  EXPECT_LT(*sentInAll - *sentToFirst, kSize) << "the second run started over";
  std::optional<std::vector<std::string>> opened = RecordedArguments(bin() + "/xdg-open", 20s);
  ASSERT_TRUE(opened) << "nothing was opened";
  EXPECT_EQ(*opened, std::vector<std::string>{replacement + InstallerName()});
  EXPECT_TRUE(ReadFile(replacement + InstallerName()) == ServedInstaller()) << "not the server's installer";
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(shared)) {
    const std::string name = entry.path().filename();
    if (name.starts_with("ZefDownloadTemp")) folders.push_back(name);
  }
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"ZefDownloadTemp", "ZefDownloadTemp-" + std::to_string(zeftest::OwnAccountId())}));
}

}  // namespace
