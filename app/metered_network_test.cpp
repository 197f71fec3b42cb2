// A resume at log-on keeps off a metered network, as GIO's own NetworkManager monitor reports it:
// a stand-in NetworkManager on a private system bus sets the mark that the desktop would.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/metered_gate.h"
#include "app/zef_download_manager_dlg.h"
#include "controls/ui_test_fixture.h"
#include "engine/engine_globals.h"
#include "platform/net/network_watch.h"
#include "platform/ui/headless_backend.h"
#include "support/cpu_info.h"
#include "tests/file_contents.h"
#include "tests/http_test_server.h"
#include "tests/product_log_folder.h"
#include "tests/session_bus.h"
#include "tests/temp_folder.h"
#include "tests/temp_home.h"
#include "tests/wait_until.h"

using namespace platform::ui;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using zeftest::StandInNetworkManager;

namespace {

constexpr auto kBound = 30s;
using D = CZefDownloadManagerDlg;

// The real system but for the desktop's opener and the sleep lock, which have no place here.
class TestSystem : public CSessionSystem {
 public:
  platform::shell::OpenOutcome OpenFile(const std::string& path) override {
    std::lock_guard lock(m);
    opened.push_back(path);
    return {true, ""};
  }
  platform::shell::RevealOutcome RevealFile(const std::string&) override {
    return {platform::shell::RevealedBy::FileManager, ""};
  }
  void KeepAwake(bool) override {}
  std::mutex m;
  std::vector<std::string> opened;  // guarded by m
};

class MeteredNetworkTest : public UiTest {
 protected:
  // GIO picks the process's kind of monitor once, at its first use: the bus and the stand-in come
  // first and serve every test of this program.
  static void SetUpTestSuite() {
    folder_ = new zeftest::TempFolder("zef-metered");
    bus_ = new zeftest::SessionBus(folder_->path() + "bus");
    if (!bus_->Started()) return;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->Address().c_str(), 1);
    ::setenv("GIO_USE_NETWORK_MONITOR", "networkmanager", 1);
    networkManager_ = new StandInNetworkManager();
  }
  static void TearDownTestSuite() {
    // GIO's default monitor holds the process's shared system-bus connection for good, and that
    // connection raises SIGTERM when its bus goes away; the program ends right after this anyway.
    std::signal(SIGTERM, SIG_IGN);
    delete networkManager_;
    delete bus_;
    delete folder_;
  }

  MeteredNetworkTest() {
    g_StopDownload = 0;
    fs::create_directories(home_.Home() + "/Desktop");
    home_.Set("http_proxy", "http://" + server_.ProxyText());
  }
  void SetUp() override {
    if (!networkManager_ || !networkManager_->Ready()) GTEST_SKIP() << "no stand-in NetworkManager (dbus-daemon, python3-gi)";
  }
  void TearDown() override {
    dlg_.reset();
    server_.ReleaseStalls();
  }

  static bool SetMetered(uint32_t value) { return networkManager_->SetMetered(value); }

  // Serves the installer at `bytesPerSecond` per connection (0: at once).
  void Serve(size_t size, uint64_t bytesPerSecond = 0) {
    body_.assign(size, 'q');
    for (size_t i = 0; i < size; ++i) body_[i] = char('a' + (i * 7) % 26);
    zeftest::HttpTestServer::Faults faults;
    faults.bytesPerSecond = bytesPerSecond;
    for (const char* path : {"/Quorvel.exe", "/Quorvelx64.exe"}) {
      server_.SetFile(path, body_, "\"v1\"");
      server_.SetFaults(path, faults);
    }
  }

  // The window, as the log-on entry or the user starts it; the system (and its network watch) is
  // made now, after the test has set the network's mark.
  void Open(bool atLogOn) {
    system_ = std::make_shared<TestSystem>();
    dlg_ = std::make_unique<D>(nullptr, system_);
    dlg_->startedAtLogOn = atLogOn;
    ASSERT_TRUE(dlg_->Create());
    desktop_->RunUntilIdle();
  }

  // Runs the window's loop for the whole span, failing the test when `holds` stops holding.
  bool HoldsFor(const std::function<bool()>& holds, std::chrono::milliseconds span) {
    return !desktop_->RunUntil([&] { return !holds(); }, span);
  }

  std::string Statistics() { return dlg_->GetDlgItem(D::IDC_STATISTICS)->GetWindowText(); }
  std::string PauseButton() { return dlg_->GetDlgItem(D::IDC_PAUSE)->GetWindowText(); }
  bool ShowsWaiting() { return Statistics() == CMeteredGate::kWaitingText; }
  std::string Installer() const {
    return home_.Home() + "/Desktop/" + (CCPUInfo().isOS64bit() ? "Quorvelx64.exe" : "Quorvel.exe");
  }
  bool Completed() {
    return desktop_->RunUntil([&] { return dlg_->Ended(); }, std::chrono::milliseconds(120000)) &&
           dlg_->GetSessionState() == SessionState::Completed;
  }

  static zeftest::TempFolder* folder_;
  static zeftest::SessionBus* bus_;
  static StandInNetworkManager* networkManager_;

  zeftest::ProductLogFolder log_;
  ScopedTempHome home_;
  zeftest::HttpTestServer server_;
  std::string body_;
  std::shared_ptr<TestSystem> system_;
  std::unique_ptr<D> dlg_;
};

zeftest::TempFolder* MeteredNetworkTest::folder_ = nullptr;
zeftest::SessionBus* MeteredNetworkTest::bus_ = nullptr;
StandInNetworkManager* MeteredNetworkTest::networkManager_ = nullptr;

// NetworkManager's yes and guess-yes count as metered; no, guess-no and unknown do not.
TEST_F(MeteredNetworkTest, TheWatchHearsEveryChangeOfTheDesktopsMark) {
  ASSERT_TRUE(SetMetered(StandInNetworkManager::kMeteredNo));
  platform::net::NetworkWatch watch;
  std::mutex m;
  std::vector<bool> heard;  // guarded by m
  watch.SetMeteredListener([&](bool metered) {
    std::lock_guard lock(m);
    heard.push_back(metered);
  });
  ASSERT_TRUE(watch.WaitUntilMetered(false, kBound));
  const struct {
    uint32_t value;
    bool metered;
  } cases[] = {{1, true}, {4, false}, {3, true}, {0, false}, {1, true}, {2, false}};
  std::vector<bool> expected{false};
  for (const auto& c : cases) {
    ASSERT_TRUE(SetMetered(c.value));
    EXPECT_TRUE(watch.WaitUntilMetered(c.metered, kBound)) << "Metered " << c.value;
    EXPECT_EQ(watch.Metered(), c.metered) << "Metered " << c.value;
    expected.push_back(c.metered);
  }
  ASSERT_TRUE(zeftest::WaitUntil([&] {
    std::lock_guard lock(m);
    return heard.size() >= expected.size();
  }));
  watch.SetMeteredListener({});
  std::lock_guard lock(m);
  EXPECT_EQ(heard, expected);
}

// Started at log-on on a metered network: not a byte is asked for, the window and then the tray
// say why, and Resume starts the download at once.
TEST_F(MeteredNetworkTest, ALogOnStartWaitsWithoutARequestUntilResume) {
  ASSERT_TRUE(SetMetered(StandInNetworkManager::kMeteredYes));
  Serve(300000);
  Open(true);
  ASSERT_TRUE(desktop_->RunUntil([&] { return ShowsWaiting(); }, kBound)) << Statistics();
  EXPECT_TRUE(HoldsFor([&] { return server_.Requests().empty() && ShowsWaiting(); }, 3s))
      << server_.Requests().size() << " requests; " << Statistics();
  EXPECT_TRUE(dlg_->IsPaused());
  EXPECT_EQ(PauseButton(), "Resume");

  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_CLOSE_TO_TRAY, 0));
  ASSERT_TRUE(desktop_->RunUntil([&] { return desktop_->TrayIcons().size() == 1; }, kBound));
  EXPECT_EQ(desktop_->TrayIcons()[0].second.tip, CMeteredGate::kWaitingText);
  EXPECT_TRUE(server_.Requests().empty());

  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_PAUSE, 0));
  ASSERT_TRUE(Completed()) << Statistics();
  EXPECT_EQ(zeftest::ReadFile(Installer()), body_);
  const std::string log = log_.ReadLog();
  EXPECT_NE(log.find("Waiting for a network without a data limit"), std::string::npos) << log;
  EXPECT_NE(log.find("Resume pressed"), std::string::npos) << log;
}

// The network stops being metered: the waiting download starts by itself within seconds.
TEST_F(MeteredNetworkTest, ALogOnStartBeginsWithinSecondsOfAnUnmeteredNetwork) {
  ASSERT_TRUE(SetMetered(3));  // guess-yes
  Serve(300000);
  Open(true);
  ASSERT_TRUE(desktop_->RunUntil([&] { return ShowsWaiting(); }, kBound)) << Statistics();
  ASSERT_TRUE(server_.Requests().empty());

  ASSERT_TRUE(SetMetered(4));  // guess-no
  EXPECT_TRUE(desktop_->RunUntil([&] { return !server_.Requests().empty(); }, 5s)) << "no request within 5 s";
  ASSERT_TRUE(Completed()) << Statistics();
  EXPECT_EQ(zeftest::ReadFile(Installer()), body_);
}

// Started by hand the download runs over a metered network, and the product log says so once
// however often the mark comes back.
TEST_F(MeteredNetworkTest, AHandStartGoesOnOverAMeteredNetworkAndTheLogSaysSoOnce) {
  ASSERT_TRUE(SetMetered(StandInNetworkManager::kMeteredYes));
  Serve(2 << 20, 128 << 10);
  Open(false);
  ASSERT_TRUE(desktop_->RunUntil([&] { return server_.BodyBytesSent() > 0; }, kBound)) << Statistics();
  ASSERT_TRUE(SetMetered(StandInNetworkManager::kMeteredNo));
  ASSERT_TRUE(SetMetered(StandInNetworkManager::kMeteredYes));
  bool held = false;
  ASSERT_TRUE(desktop_->RunUntil(
      [&] {
        held = held || ShowsWaiting() || dlg_->IsPaused();
        return dlg_->Ended();
      },
      120s));
  EXPECT_FALSE(held) << "a download started by hand was held";
  EXPECT_EQ(dlg_->GetSessionState(), SessionState::Completed);
  EXPECT_EQ(zeftest::ReadFile(Installer()), body_);
  const std::string log = log_.ReadLog();
  const std::string line = "The network is metered; the download started by hand goes on over it";
  size_t count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << log;
}

// A log-on download under way pauses where the network turns metered, asks nothing more, and goes
// on from there once it is unmetered again.
TEST_F(MeteredNetworkTest, ALogOnDownloadPausesWhenTheNetworkTurnsMeteredAndKeepsItsBytes) {
  ASSERT_TRUE(SetMetered(StandInNetworkManager::kMeteredNo));
  constexpr size_t kSize = 4 << 20;
  Serve(kSize, 128 << 10);
  Open(true);
  ASSERT_TRUE(desktop_->RunUntil([&] { return dlg_->LastPercent() >= 10; }, kBound)) << Statistics();
  // The user's own pause and resume on an unmetered network leave the guard as it was.
  for (int i = 0; i < 2; ++i) {
    dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_PAUSE, 0));
    desktop_->RunUntilIdle();
  }
  ASSERT_FALSE(dlg_->IsPaused());

  ASSERT_TRUE(SetMetered(StandInNetworkManager::kMeteredYes));
  ASSERT_TRUE(desktop_->RunUntil([&] { return ShowsWaiting() && dlg_->IsPaused(); }, kBound)) << Statistics();
  EXPECT_EQ(PauseButton(), "Resume");
  // What the workers had written before they stopped is counted as they stop, so the figure first
  // catches up; it then stands still. Unpaused, the served rate adds a percent every 80 ms.
  int32_t percent = -1;
  auto stoodSince = std::chrono::steady_clock::now();
  ASSERT_TRUE(desktop_->RunUntil(
      [&] {
        if (dlg_->LastPercent() != percent) {
          percent = dlg_->LastPercent();
          stoodSince = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - stoodSince >= 1s;
      },
      kBound));
  const size_t requests = server_.Requests().size();
  EXPECT_TRUE(HoldsFor(
      [&] { return ShowsWaiting() && dlg_->LastPercent() == percent && server_.Requests().size() == requests; }, 3s))
      << dlg_->LastPercent() << "% after " << percent << "%; " << server_.Requests().size() << " requests after "
      << requests << "; " << Statistics();
  EXPECT_LT(percent, 100);

  ASSERT_TRUE(SetMetered(StandInNetworkManager::kMeteredNo));
  ASSERT_TRUE(desktop_->RunUntil([&] { return !ShowsWaiting() && !dlg_->IsPaused(); }, kBound)) << Statistics();
  EXPECT_EQ(PauseButton(), "Pause");
  ASSERT_TRUE(Completed()) << Statistics();
  EXPECT_EQ(zeftest::ReadFile(Installer()), body_);
  // Nothing was fetched twice: the pause kept what had come.
  EXPECT_LE(server_.BodyBytesSent(), kSize + kSize / 8);
}

}  // namespace
