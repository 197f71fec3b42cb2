#include "app/zef_download_manager_dlg.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "app/log_on_entry.h"
#include "app/open_failure_notice.h"
#include "app/product_urls.h"
#include "app/zef_tray_icon.h"
#include "controls/message_box_2d.h"
#include "controls/ui_test_fixture.h"
#include "engine/disk_full_text.h"
#include "engine/engine_globals.h"
#include "platform/fs/space_allowance.h"
#include "support/download_log.h"
#include "platform/registry/registry.h"
#include "platform/ui/dc.h"
#include "platform/ui/desktop.h"
#include "platform/sync/wait_result.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/resources.h"
#include "support/cpu_info.h"
#include "tests/file_contents.h"
#include "tests/http_test_server.h"
#include "tests/product_log_folder.h"
#include "tests/scoped_thread.h"
#include "tests/temp_home.h"

using namespace platform::ui;
namespace fs = std::filesystem;

namespace {

// Real folders and log-on entry; a scripted server probe, instant pauses, recorded openings.
class TestSystem : public CSessionSystem {
 public:
  bool IsServerReachable(const std::string&) override {
    ++probes;
    {
      std::lock_guard lock(m);
      probeTimes.push_back(Now());
    }
    return reachable.load();
  }
  // Sleeps take no time: they move this system's clock on instead. After RunFaster(k) time runs k
  // times faster for every thread alike: sleeps are k times shorter and the clock k times quicker,
  // so threads that sleep at once do not add their sleeps up.
  void SleepMs(uint32_t ms) override {
    if (const int64_t k = speedUp.load())
      std::this_thread::sleep_for(std::chrono::microseconds(int64_t{ms} * 1000 / k));
    else
      skipped += ms;
  }
  std::chrono::milliseconds Now() override {
    const std::chrono::milliseconds real = CSessionSystem::Now();
    if (const int64_t k = speedUp.load()) return fasterFrom + (real - realFrom) * k;
    return real + std::chrono::milliseconds(skipped.load());
  }
  // The watch of the network tells its returns on the real clock, not on this one.
  std::optional<std::chrono::milliseconds> NetworkReturnedAt() override { return std::nullopt; }
  void SleepUnlessNetworkReturns(uint32_t ms, std::chrono::milliseconds) override { SleepMs(ms); }
  // Before the window opens.
  void RunFaster(int64_t k) {
    fasterFrom = Now();
    realFrom = CSessionSystem::Now();
    speedUp = k;
  }
  std::atomic<int64_t> skipped{0};
  std::atomic<int64_t> speedUp{0};
  std::chrono::milliseconds fasterFrom{0}, realFrom{0};  // set before speedUp
  void CleanFolder(const std::string& folder, const std::string& keep) override {
    {
      std::lock_guard lock(m);
      cleanedLog += zeftest::ReadFile(folder + "zefdownloader.log");
    }
    CSessionSystem::CleanFolder(folder, keep);
  }
  platform::shell::OpenOutcome OpenFile(const std::string& path) override {
    std::lock_guard lock(m);
    opened.push_back(path);
    return openOutcome;
  }
  platform::shell::RevealOutcome RevealFile(const std::string& path) override {
    std::lock_guard lock(m);
    revealed.push_back(path);
    return {platform::shell::RevealedBy::FileManager, ""};
  }
  void KeepAwake(bool wanted) override {
    awake = wanted;
    if (wanted) awakeSeen = true;
    ++awakeAsked;
  }
  std::atomic<int> awakeAsked{0};      // every progress report asks
  std::atomic<bool> awake{false};      // the sleep lock as the window last asked for it
  std::atomic<bool> awakeSeen{false};  // the window asked for it at least once
  std::optional<uint64_t> FreeSpace(const std::string& folder) override {
    return freeSpace ? freeSpace(folder) : CSessionSystem::FreeSpace(folder);
  }
  std::function<std::optional<uint64_t>(const std::string&)> freeSpace;  // set before the window opens
  std::atomic<bool> reachable{false};
  std::atomic<int> probes{0};
  std::mutex m;
  std::vector<std::string> opened;  // guarded by m
  std::vector<std::string> revealed;  // guarded by m
  std::vector<std::chrono::milliseconds> probeTimes;  // guarded by m; on this system's clock
  std::string cleanedLog;  // guarded by m; the download log as it was when the temporary folder was emptied
  platform::shell::OpenOutcome openOutcome{true, ""};  // set before the window opens
};

// What a message box showed and how it was answered.
struct BoxSeen {
  bool shown = false;
  std::string text;
  bool singleButton = false;
  std::string linkText;
  std::string linkUrl;
};

class DownloadWindowTest : public UiTest {
 protected:
  DownloadWindowTest() {
    g_StopDownload = 0;
    fs::create_directories(home_.Home() + "/Desktop");
    home_.Set("http_proxy", "http://" + server_.ProxyText());
  }

  void Serve(size_t size, zeftest::HttpTestServer::Faults faults = {}, const std::string& headers = "") {
    std::string body(size, 'q');
    for (size_t i = 0; i < size; ++i) body[i] = char('a' + (i * 7) % 26);
    for (const char* path : {"/Quorvel.exe", "/Quorvelx64.exe"}) {
      server_.SetFile(path, body, "\"v1\"", headers);
      server_.SetFaults(path, faults);
    }
  }

  // Posts a command to the window and answers the message box it opens (Yes or No/OK).
  BoxSeen CommandAnsweringBox(int command, bool yes) {
    BoxSeen seen;
    dlg_->PostMessage(msg::Command, MakeWParam(command, 0));
    AnswerBox(seen, yes);
    desktop_->RunUntil([&] { return seen.shown; }, std::chrono::seconds(30));
    desktop_->RunUntilIdle();
    return seen;
  }

  // Answers the next message box when it shows.
  void AnswerBox(BoxSeen& seen, bool yes) {
    PostUntil(
        [this, &seen, yes] {
          for (Window* w : desktop_->TopLevels()) {
            if (auto* box = dynamic_cast<CMessageBox2D*>(w)) {
              seen = {true, box->messageText, box->singleButton, box->Link().GetWindowText(), box->Link().URL()};
              box->SendMessage(msg::Command, MakeWParam(yes ? cmd::Yes : cmd::Ok, 0));
              return true;
            }
          }
          return false;
        },
        "a message box to answer");
  }

  // Runs step on the window's loop, re-queued behind the work already there, until it returns true.
  // A task that re-queues itself keeps every run of the loop busy, so it gives up after a bound and
  // fails the test: a step that never succeeds then shows as a failure instead of a hung test.
  void PostUntil(std::function<bool()> step, std::string awaited) {
    struct Poll {
      Desktop* desktop;
      std::function<bool()> step;
      std::string awaited;
      std::chrono::steady_clock::time_point giveUp;
      void operator()() const {
        if (step()) return;
        if (std::chrono::steady_clock::now() < giveUp) {
          desktop->PostTask(*this);
          return;
        }
        ADD_FAILURE() << "Waited " << std::chrono::duration_cast<std::chrono::seconds>(kPollBound).count()
                      << " s in vain for " << awaited;
      }
    };
    desktop_->PostTask(Poll{desktop_.get(), std::move(step), std::move(awaited),
                            std::chrono::steady_clock::now() + kPollBound});
  }
  static constexpr std::chrono::seconds kPollBound{30};

  std::string LabelText(int id) { return dlg_->GetDlgItem(id)->GetWindowText(); }
  std::string InstallerName() const { return CCPUInfo().isOS64bit() ? "Quorvelx64.exe" : "Quorvel.exe"; }
  std::string TempFolder() const { return home_.Home() + "/.local/share/Tarnvale/ZefDownloadTemp/"; }
  bool LogOnEntryExists() {
    namespace reg = platform::registry;
    return reg::Read(reg::Root::CurrentUser, kRunKey, kLogOnValueName).has_value();
  }
  std::vector<std::pair<uint64_t, TrayIconState>> Tray() { return desktop_->TrayIcons(); }
  HeadlessBackend& Backend() { return static_cast<HeadlessBackend&>(desktop_->GetBackend()); }

  void Open() {
    dlg_ = std::make_unique<CZefDownloadManagerDlg>(nullptr, system_);
    dlg_->lowSpeedLimit = lowSpeedLimit_;
    dlg_->partFileSpace = partFileSpace_;
    ASSERT_TRUE(dlg_->Create());
    desktop_->RunUntilIdle();
  }

  ScopedTempHome home_;
  zeftest::HttpTestServer server_;
  std::shared_ptr<TestSystem> system_ = std::make_shared<TestSystem>();
  std::unique_ptr<CZefDownloadManagerDlg> dlg_;
  CWinHttpManager::LowSpeedLimit lowSpeedLimit_;
  std::shared_ptr<platform::SpaceAllowance> partFileSpace_;
};

TEST_F(DownloadWindowTest, CompletedDownloadClosesWithoutAQuestion) {
  Serve(300000);
  // The user is looking at another window: the end of the download comes as a notification.
  Backend().topLevelsActive = false;
  Open();
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); })) << LabelText(CZefDownloadManagerDlg::IDC_STATISTICS);
  EXPECT_EQ(dlg_->GetSessionState(), SessionState::Completed);
  ASSERT_EQ(Backend().notifications.size(), 1u);
  EXPECT_EQ(Backend().notifications[0].notification.appName, "Quorvel Download Manager");
  EXPECT_EQ(Backend().notifications[0].notification.summary, "Download complete");
  const std::string installer = home_.Home() + "/Desktop/" + InstallerName();
  EXPECT_EQ(fs::file_size(installer), 300000u);
  {
    std::lock_guard lock(system_->m);
    EXPECT_EQ(system_->opened, std::vector<std::string>{installer});
    EXPECT_TRUE(system_->revealed.empty());
  }
  EXPECT_FALSE(LogOnEntryExists());
  EXPECT_TRUE(fs::is_empty(TempFolder()));
  EXPECT_EQ(LabelText(CZefDownloadManagerDlg::IDC_DESTINATION), installer);
  EXPECT_EQ(LabelText(CZefDownloadManagerDlg::IDC_STATISTICS), "0.29 MB of 0.29 MB downloaded");
  EXPECT_GE(dlg_->LastPercent(), 100);
  EXPECT_EQ(static_cast<ProgressBar*>(dlg_->GetDlgItem(CZefDownloadManagerDlg::IDC_PROGRESS))->Pos(), 100);
  EXPECT_EQ(system_->probes.load(), 0);
  EXPECT_TRUE(system_->awakeSeen.load());
  EXPECT_FALSE(system_->awake.load()) << "the sleep lock outlived the download";
}

// The temporary folder's disk lacks room for the installer: the statistics line says how much, the
// log says why, no data file stays, and once there is room the download goes on and completes with
// every byte asked for once. With the free space known and the clock sixty times faster, the server
// is not asked again while the disk stays full, and the download goes on within a minute of room.
struct FullDiskCase {
  const char* name;
  bool freeSpaceKnown;  // and the clock runs sixty times faster
};

class FullDiskTest : public DownloadWindowTest, public ::testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskTest, AFullDiskIsNamedAndTheDownloadGoesOnOnceThereIsRoom) {
  using namespace std::chrono_literals;
  constexpr size_t kSize = 600000;
  constexpr uint64_t kRoom = 100000;
  const bool timed = GetParam().freeSpaceKnown;
  partFileSpace_ = std::make_shared<platform::SpaceAllowance>(kRoom);
  system_->reachable = true;
  if (timed) {
    system_->freeSpace = [space = partFileSpace_](const std::string&) -> std::optional<uint64_t> { return space->Left(); };
    system_->RunFaster(60);
    server_.SetClock([system = system_] { return system->Now(); });
  }
  // The log is the process's own; the first session opens it in this test's folder.
  g_DownloadLog.Close();
  Serve(kSize);
  Open();
  const std::string folder = TempFolder();
  const std::string full = "Disk full: 0.48 MB more needed in " + folder.substr(0, folder.size() - 1);
  auto sessions = [&] {
    size_t count = 0;
    for (const auto& r : server_.Requests()) count += r.Header("Range") == "bytes=0-0";
    return count;
  };
  ASSERT_TRUE(desktop_->RunUntil([&] { return LabelText(CZefDownloadManagerDlg::IDC_STATISTICS) == full; }, 60s))
      << LabelText(CZefDownloadManagerDlg::IDC_STATISTICS);
  EXPECT_FALSE(dlg_->Ended());
  const std::string log = zeftest::ReadFile(folder + "zefdownloader.log");
  EXPECT_NE(log.find("***Not enough free space for " + folder + InstallerName() + ".data: 600000 bytes needed, "
                     "500000 bytes missing"),
            std::string::npos)
      << log.substr(0, 4000);
  EXPECT_FALSE(fs::exists(folder + InstallerName() + ".data"));

  if (timed) {
    // While the disk stays full nobody asks the server.
    const std::chrono::milliseconds waitFrom = system_->Now();
    ASSERT_TRUE(desktop_->RunUntil([&] { return system_->Now() - waitFrom >= 10min; }, 60s));
    EXPECT_EQ(sessions(), 1u);
    EXPECT_EQ(LabelText(CZefDownloadManagerDlg::IDC_STATISTICS), full);
  }

  // Room again: the next attempt asks for the file once.
  server_.ClearLog();
  partFileSpace_->Set(kSize);
  const std::chrono::milliseconds roomAt = system_->Now();
  ASSERT_TRUE(desktop_->RunUntil([&] { return dlg_->Ended(); }, 120s))
      << LabelText(CZefDownloadManagerDlg::IDC_STATISTICS);
  EXPECT_EQ(dlg_->GetSessionState(), SessionState::Completed);
  std::string served(kSize, 'q');
  for (size_t i = 0; i < kSize; ++i) served[i] = char('a' + (i * 7) % 26);
  EXPECT_TRUE(zeftest::ReadFile(home_.Home() + "/Desktop/" + InstallerName()) == served);
  uint64_t asked = 0;
  for (const auto& r : server_.Requests()) {
    unsigned long long first = 0, last = 0;
    std::optional<std::string> range = r.Header("Range");
    if (range && !r.Header("Accept") && std::sscanf(range->c_str(), "bytes=%llu-%llu", &first, &last) == 2)
      asked += last - first + 1;
  }
  EXPECT_EQ(asked, kSize) << "bytes were fetched twice";
  if (timed) {
    std::optional<std::chrono::milliseconds> resumedAt;
    for (const auto& r : server_.Requests())
      if (r.Header("Range") == "bytes=0-0" && r.at >= roomAt && !resumedAt) resumedAt = r.at;
    ASSERT_TRUE(resumedAt);
    EXPECT_LE(*resumedAt - roomAt, 60s);
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskTest,
                         ::testing::Values(FullDiskCase{"RoomUnknown", false}, FullDiskCase{"RoomKnown", true}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) { return info.param.name; });

TEST_F(DownloadWindowTest, AnInstallerThatDoesNotOpenIsRevealedAndNamedBeforeTheWindowCloses) {
  Serve(300000);
  system_->openOutcome = {false, "xdg-open exited with status 3"};
  BoxSeen seen;
  AnswerBox(seen, false);
  Open();
  ASSERT_TRUE(RunUntil([&] { return seen.shown; }));
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
  const std::string installer = home_.Home() + "/Desktop/" + InstallerName();
  EXPECT_EQ(fs::file_size(installer), 300000u);
  {
    std::lock_guard lock(system_->m);
    EXPECT_EQ(system_->revealed, std::vector<std::string>{installer});
  }
  EXPECT_TRUE(seen.singleButton);
  ASSERT_TRUE(seen.text.starts_with(kOpenFailureText)) << seen.text;
  std::string shownPath = seen.text.substr(std::string(kOpenFailureText).size());
  std::erase(shownPath, '\n');
  EXPECT_EQ(shownPath, installer);
  EXPECT_EQ(dlg_->GetSessionState(), SessionState::Completed);
  EXPECT_FALSE(LogOnEntryExists());
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

TEST_F(DownloadWindowTest, OpensSkinnedAndAsksBeforeCancelling) {
  zeftest::HttpTestServer::Faults stall;
  stall.stallAfterBytes = 0;
  Serve(100000, stall);
  Open();
  using D = CZefDownloadManagerDlg;
  EXPECT_EQ(dlg_->GetWindowText(), "Quorvel Download Manager");
  EXPECT_EQ(LabelText(D::IDC_TITLE), "Quorvel Download Manager");
  EXPECT_EQ(LabelText(D::IDC_HEADING), "Quorvel Download Manager");
  EXPECT_EQ(LabelText(D::IDC_CAPTION_DOWNLOADING), "Downloading Quorvel...");
  EXPECT_EQ(LabelText(D::IDC_CAPTION_DESTINATION), "Downloading To :");
  EXPECT_EQ(LabelText(D::IDC_CAPTION_STATISTICS), "Statistics :");
  EXPECT_EQ(LabelText(D::IDC_CAPTION_TIME_LEFT), "Estimated time left :");
  EXPECT_EQ(LabelText(D::IDC_CAPTION_RATE), "Transfer rate :");
  EXPECT_EQ(LabelText(D::IDC_PAUSE), "Pause");
  EXPECT_EQ(LabelText(cmd::Cancel), "Cancel");
  EXPECT_TRUE(LogOnEntryExists());
  ASSERT_TRUE(RunUntil([&] { return LabelText(D::IDC_STATISTICS) == "Connecting..."; }));
  ASSERT_TRUE(RunUntil([&] { return !LabelText(D::IDC_DESTINATION).empty(); }));

  // Window 564 x 354 pixels: caption buttons of 19 pixels at the top right, white panel inside.
  const Rect c = dlg_->ClientRect();
  EXPECT_EQ(c.Width(), 564);
  Window* close = dlg_->GetDlgItem(D::IDC_CLOSE_TO_TRAY);
  Window* minimize = dlg_->GetDlgItem(D::IDC_MINIMIZE_TO_TRAY);
  EXPECT_EQ(close->WindowRectInParent().left, 564 - 19 - 7);
  EXPECT_EQ(minimize->WindowRectInParent().left, 564 - 2 * 19 - 9);
  EXPECT_EQ(close->WindowRectInParent().top, 5);
  EXPECT_EQ(Pixel(*dlg_, 17, 200), 0xFFFFFFu);
  EXPECT_NE(Pixel(*dlg_, 16, 200), 0xFFFFFFu);
  EXPECT_EQ(Pixel(*dlg_, 300, c.bottom - 16), 0xFFFFFFu);
  EXPECT_NE(Pixel(*dlg_, 300, c.bottom - 15), 0xFFFFFFu);
  EXPECT_EQ(Pixel(*dlg_, 0, 100), 0xBD5D3Eu);

  BoxSeen no = CommandAnsweringBox(cmd::Cancel, false);
  EXPECT_EQ(no.text, "Are you sure to cancel download ?");
  EXPECT_FALSE(no.singleButton);
  EXPECT_FALSE(dlg_->Ended());
  EXPECT_FALSE(dlg_->CancelRequested());

  BoxSeen yes = CommandAnsweringBox(cmd::Cancel, true);
  EXPECT_TRUE(yes.shown);
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
  EXPECT_TRUE(dlg_->CancelRequested());
  // The next log-on resumes: the entry and the resume state stay.
  EXPECT_TRUE(LogOnEntryExists());
  EXPECT_TRUE(fs::exists(TempFolder() + InstallerName() + ".ini"));
  server_.ReleaseStalls();
  // The user cancelled in front of the window: nothing to tell them.
  EXPECT_TRUE(Backend().notifications.empty());
  // A late close command changes nothing once closing has begun.
  dlg_->SendMessage(msg::Command, MakeWParam(cmd::Cancel, 0));
  desktop_->RunUntilIdle();
}

TEST_F(DownloadWindowTest, TabReachesEveryButtonAndRingsTheFocusedOne) {
  zeftest::HttpTestServer::Faults stall;
  stall.stallAfterBytes = 0;
  Serve(100000, stall);
  Open();
  using D = CZefDownloadManagerDlg;
  // The ring's dark inner line, at the middle of a button's left edge (dialog client coordinates).
  auto ringed = [&](int id) {
    const Rect r = dlg_->GetDlgItem(id)->WindowRectInParent();
    const int inset = std::min(r.Width(), r.Height()) >= 16 ? 3 : 2;
    return Pixel(*dlg_, r.left + inset, r.top + r.Height() / 2) == 0x101010u;
  };
  auto tab = [&](bool shift) {
    desktop_->InjectKey({true, vk::Tab, dlg_->Handle(), shift ? mk::Shift : 0u});
    desktop_->InjectKey({false, vk::Tab, dlg_->Handle(), shift ? mk::Shift : 0u});
    desktop_->RunUntilIdle();
  };
  ASSERT_TRUE(dlg_->GetDlgItem(D::IDC_PAUSE)->HasFocus());
  EXPECT_FALSE(ringed(D::IDC_PAUSE)) << "a ring before the keyboard was used";

  const int order[] = {cmd::Cancel, D::IDC_MINIMIZE_TO_TRAY, D::IDC_CLOSE_TO_TRAY, D::IDC_PAUSE};
  for (int id : order) {
    tab(false);
    ASSERT_TRUE(dlg_->GetDlgItem(id)->HasFocus()) << id;
    EXPECT_TRUE(ringed(id)) << id;
    for (int other : order) {
      if (other != id) {
        EXPECT_FALSE(ringed(other)) << other << " keeps a ring while " << id << " has the focus";
      }
    }
  }
  tab(true);
  EXPECT_TRUE(dlg_->GetDlgItem(D::IDC_CLOSE_TO_TRAY)->HasFocus());

  // Space on the focused close button hides the window to the tray, as its click does.
  desktop_->InjectKey({true, vk::Space, dlg_->Handle(), 0});
  desktop_->InjectKey({false, vk::Space, dlg_->Handle(), 0});
  ASSERT_TRUE(RunUntil([&] { return !dlg_->IsVisibleFlag(); }));
  server_.ReleaseStalls();
}

// On a screen of scale 2 the window keeps its logical size and hit-testing but draws every device
// pixel: text and skin are not the 1x picture blown up.
TEST_F(DownloadWindowTest, DrawsAtTheScreensScaleWithTheSameHitTesting) {
  desktop_ = MakeHeadlessDesktop({0, 0, 1280, 800}, 2);
  zeftest::HttpTestServer::Faults stall;
  stall.stallAfterBytes = 0;
  Serve(100000, stall);
  Open();
  using D = CZefDownloadManagerDlg;
  desktop_->RunUntilIdle();
  const Bitmap* backing = desktop_->BackingBitmap(*dlg_);
  ASSERT_TRUE(backing);
  EXPECT_EQ(backing->Scale(), 2);
  EXPECT_EQ(backing->Width(), 564);
  EXPECT_EQ(dlg_->ClientRect().Width(), 564);

  // A blown-up 1x picture has every 2 x 2 block of device pixels in one colour.
  auto detailedBlocks = [&](const Rect& r) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const Color c = backing->DevicePixel(2 * x, 2 * y);
        if (backing->DevicePixel(2 * x + 1, 2 * y) != c || backing->DevicePixel(2 * x, 2 * y + 1) != c ||
            backing->DevicePixel(2 * x + 1, 2 * y + 1) != c) {
          ++count;
        }
      }
    }
    return count;
  };
  const Rect pause = dlg_->GetDlgItem(D::IDC_PAUSE)->WindowRectInParent();
  const Rect heading = dlg_->GetDlgItem(D::IDC_HEADING)->WindowRectInParent();
  EXPECT_GT(detailedBlocks(heading), 100) << "the heading's text is the 1x picture scaled up";

  // The skin shows its 2x drawings pixel for pixel: the title bar's left cap, and the focused Pause
  // button left of its caption (inside its shape).
  auto art = [](int id) { return Bitmap::Decode(*FindResource(restype::Bitmap2x, id), 2); };
  auto mismatches = [&](const Rect& at, const Bitmap& picture, int columns, const Bitmap* shape) {
    int count = 0;
    for (int y = 0; y < picture.Height() * 2; ++y) {
      for (int x = 0; x < columns * 2; ++x) {
        if (shape && shape->GetPixel(x / 2, y / 2) != 0) continue;
        if (backing->DevicePixel(2 * at.left + x, 2 * at.top + y) != picture.DevicePixel(x, y)) ++count;
      }
    }
    return count;
  };
  auto leftCap = art(133), focusFace = art(131);
  auto mask1x = Bitmap::Decode(*FindResource(restype::Bitmap, 135));
  ASSERT_TRUE(leftCap && focusFace && mask1x);
  EXPECT_EQ(mismatches(dlg_->GetDlgItem(D::IDC_TITLE_LEFT)->WindowRectInParent(), *leftCap, leftCap->Width(), nullptr), 0);
  EXPECT_EQ(mismatches(pause, *focusFace, 8, &*mask1x), 0);

  // The skin button's shape is the 1x mask's, and a click lands as at 1x.
  auto* pauseButton = static_cast<CxSkinButton*>(dlg_->GetDlgItem(D::IDC_PAUSE));
  std::optional<Region> expected = pauseButton->CreateRgnFromBitmap(&*mask1x);
  ASSERT_TRUE(expected && pauseButton->WindowRgn());
  EXPECT_EQ(pauseButton->WindowRgn()->Rects(), expected->Rects());
  const Point centre = dlg_->ClientToScreen({(pause.left + pause.right) / 2, (pause.top + pause.bottom) / 2});
  MoveTo(centre);
  Press(centre);
  Release(centre);
  EXPECT_TRUE(RunUntil([&] { return dlg_->IsPaused(); }));
  server_.ReleaseStalls();
}

// The figures are the test's own: the server holds its answer, so the attempt reports none (an
// attempt that learnt the real size would report it first, and the window would remember that
// total instead).
struct FiguresReport {
  uint64_t total;
  uint64_t downloaded;
  double rate;
  const char* statistics;  // null: not looked at
  const char* rateText;    // null: not looked at
  const char* timeLeft;
};
struct FiguresCase {
  const char* name;
  std::vector<FiguresReport> reports;
};

class ProgressFiguresTest : public DownloadWindowTest, public ::testing::WithParamInterface<FiguresCase> {
 protected:
  void OpenStalled() {
    zeftest::HttpTestServer::Faults stall;
    stall.stallBeforeAnswer = true;
    Serve(100000, stall);
    Open();
    // The attempt has shown its first line and asked; it waits for the answer from here on.
    ASSERT_TRUE(server_.WaitForRequests(1, 30000));
  }
};

// The total is the first report's; the time left is the rest at the rate reported.
TEST_P(ProgressFiguresTest, TheFirstTotalIsRememberedAndTheTimeLeftFollowsTheRate) {
  OpenStalled();
  using D = CZefDownloadManagerDlg;
  for (const FiguresReport& r : GetParam().reports) {
    SCOPED_TRACE(std::to_string(r.downloaded) + " of " + std::to_string(r.total) + " at " + std::to_string(r.rate));
    dlg_->UpdateProgress(r.total, r.downloaded, r.rate);
    if (r.statistics) {
      EXPECT_EQ(LabelText(D::IDC_STATISTICS), r.statistics);
    }
    if (r.rateText) {
      EXPECT_EQ(LabelText(D::IDC_RATE), r.rateText);
    }
    EXPECT_EQ(LabelText(D::IDC_TIME_LEFT), r.timeLeft);
  }
  server_.ReleaseStalls();
}

constexpr uint64_t kMB = 1048576;
constexpr uint64_t kGiB = uint64_t{1} << 30;
INSTANTIATE_TEST_SUITE_P(
    Reports, ProgressFiguresTest,
    ::testing::Values(
        // Stalled (rate 0): no estimate is shown rather than the last one, which would stay for good.
        FiguresCase{"Megabytes",
                    {{10 * kMB, 5 * kMB, 100.9, "5.00 MB of 10.00 MB downloaded", "100.90 KB/Sec", "0 min. and 51 sec. left"},
                     {20 * kMB, 6 * kMB, 0.0, nullptr, "0.00 KB/Sec", "Unknown"},
                     {20 * kMB, 6 * kMB, 100.9, nullptr, nullptr, "0 min. and 40 sec. left"}}},
        // Installers past 4 GiB: the figures, the remembered total and the time left stay whole.
        FiguresCase{"AboveFourGibibytes",
                    {{6 * kGiB, 5 * kGiB, 1024.0, "5120.00 MB of 6144.00 MB downloaded", nullptr,
                      "17 min. and 4 sec. left"},  // 1 GiB at 1 MB/s
                     {7 * kGiB, 4 * kGiB + kGiB / 2, 2048.0, "4608.00 MB of 7168.00 MB downloaded", nullptr,
                      "12 min. and 48 sec. left"}}}),
    [](const ::testing::TestParamInfo<FiguresCase>& info) { return info.param.name; });

TEST_F(DownloadWindowTest, ProgressPauseAndResume) {
  // The figures are the test's own: the server holds its answer, so the attempt reports none.
  zeftest::HttpTestServer::Faults stall;
  stall.stallBeforeAnswer = true;
  Serve(100000, stall);
  Open();
  ASSERT_TRUE(server_.WaitForRequests(1, 30000));
  using D = CZefDownloadManagerDlg;
  constexpr uint32_t MB = 1048576;
  dlg_->UpdateProgress(10 * MB, 5 * MB, 100.9);  // the total remembered from here on

  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_PAUSE, 0));
  desktop_->RunUntilIdle();
  EXPECT_TRUE(dlg_->IsPaused());
  EXPECT_EQ(LabelText(D::IDC_PAUSE), "Resume");
  EXPECT_EQ(LabelText(D::IDC_TIME_LEFT), "Paused...");
  dlg_->UpdateProgress(10 * MB, 9 * MB, 50.0);
  EXPECT_EQ(LabelText(D::IDC_STATISTICS), "9.00 MB of 10.00 MB downloaded");
  EXPECT_EQ(LabelText(D::IDC_TIME_LEFT), "Paused...");

  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_PAUSE, 0));
  desktop_->RunUntilIdle();
  EXPECT_FALSE(dlg_->IsPaused());
  EXPECT_EQ(LabelText(D::IDC_PAUSE), "Pause");
  EXPECT_EQ(LabelText(D::IDC_TIME_LEFT), "Paused...");
  dlg_->UpdateProgress(10 * MB, 9 * MB, 50.0);
  EXPECT_EQ(LabelText(D::IDC_TIME_LEFT), "0 min. and 20 sec. left");

  auto* bar = static_cast<ProgressBar*>(dlg_->GetDlgItem(D::IDC_PROGRESS));
  dlg_->UpdatePercent(60);
  dlg_->UpdatePercent(50);
  EXPECT_EQ(bar->Pos(), 60);
  EXPECT_EQ(dlg_->LastPercent(), 60);

  // Cancelling while paused resumes the workers first and still ends.
  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_PAUSE, 0));
  desktop_->RunUntilIdle();
  CommandAnsweringBox(cmd::Cancel, true);
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
  // Reports after the cancel change nothing.
  dlg_->UpdateProgress(10 * MB, 1 * MB, 10.0);
  dlg_->UpdatePercent(70);
  EXPECT_EQ(LabelText(D::IDC_STATISTICS), "9.00 MB of 10.00 MB downloaded");
  EXPECT_EQ(bar->Pos(), 60);
  server_.ReleaseStalls();
}

// Nothing moves while paused or between attempts: the rate line reads 0 at once and stays so
// through the reports that still come, and the time left shows no countdown.
TEST_F(DownloadWindowTest, APausedOrEndedTransferShowsNoStaleRateOrTimeLeft) {
  using D = CZefDownloadManagerDlg;
  zeftest::HttpTestServer::Faults slow;
  slow.bytesPerSecond = 64 * 1024;
  Serve(8 << 20, slow);
  Open();
  auto moving = [&] {
    const std::string rate = LabelText(D::IDC_RATE);
    return !rate.empty() && rate != "0.00 KB/Sec";
  };
  ASSERT_TRUE(RunUntil(moving)) << LabelText(D::IDC_STATISTICS);
  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_PAUSE, 0));
  desktop_->RunUntilIdle();
  ASSERT_TRUE(dlg_->IsPaused());
  EXPECT_EQ(LabelText(D::IDC_RATE), "0.00 KB/Sec");
  EXPECT_EQ(LabelText(D::IDC_TIME_LEFT), "Paused...");
  // Two more reports: the first one measures the bytes counted as the pause began.
  const int asked = system_->awakeAsked.load();
  ASSERT_TRUE(RunUntil([&] { return system_->awakeAsked.load() >= asked + 2; }));
  EXPECT_EQ(LabelText(D::IDC_RATE), "0.00 KB/Sec");
  EXPECT_EQ(LabelText(D::IDC_TIME_LEFT), "Paused...");

  // After the pause what the sockets held back arrives at once: no burst of speed is shown.
  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_PAUSE, 0));
  desktop_->RunUntilIdle();
  ASSERT_FALSE(dlg_->IsPaused());
  std::vector<std::string> rates;
  const int resumedAt = system_->awakeAsked.load();
  ASSERT_TRUE(RunUntil([&] {
    const std::string rate = LabelText(D::IDC_RATE);
    if (rates.empty() || rates.back() != rate) rates.push_back(rate);
    return system_->awakeAsked.load() >= resumedAt + 4;
  }));
  for (const std::string& rate : rates) EXPECT_LT(std::stod(rate), 1.5 * 4 * 64) << rate;
  ASSERT_TRUE(moving());
  ASSERT_TRUE(RunUntil([&] { return LabelText(D::IDC_TIME_LEFT).find(" sec. left") != std::string::npos; }));
  // The attempt ends (as the driver says it): no bytes until the next one reports.
  dlg_->PostSessionResult(false);
  EXPECT_EQ(LabelText(D::IDC_RATE), "0.00 KB/Sec");
  EXPECT_EQ(LabelText(D::IDC_TIME_LEFT), "Unknown");
  CommandAnsweringBox(cmd::Cancel, true);
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
}

// The machine is kept awake only while an attempt moves bytes: a pause, a failed attempt and the
// close each release the lock, and a report while paused does not take it back.
TEST_F(DownloadWindowTest, KeepsTheMachineAwakeOnlyWhileBytesMove) {
  zeftest::HttpTestServer::Faults stall;
  stall.stallAfterBytes = 1000;  // the check is answered; every range then stalls
  Serve(400000, stall);
  Open();
  using D = CZefDownloadManagerDlg;
  ASSERT_TRUE(RunUntil([&] { return system_->awake.load(); })) << "no lock while the attempt ran";

  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_PAUSE, 0));
  desktop_->RunUntilIdle();
  ASSERT_TRUE(dlg_->IsPaused());
  EXPECT_FALSE(system_->awake.load());
  dlg_->UpdateProgress(100000, 50000, 10.0);
  EXPECT_FALSE(system_->awake.load()) << "a report while paused took the lock";

  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_PAUSE, 0));
  desktop_->RunUntilIdle();
  ASSERT_FALSE(dlg_->IsPaused());
  dlg_->UpdateProgress(100000, 50000, 10.0);
  EXPECT_TRUE(system_->awake.load());
  dlg_->PostSessionResult(false);
  EXPECT_FALSE(system_->awake.load()) << "a failed attempt kept the lock";

  dlg_->UpdateProgress(100000, 50000, 10.0);
  ASSERT_TRUE(system_->awake.load());
  CommandAnsweringBox(cmd::Cancel, true);
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
  EXPECT_FALSE(system_->awake.load()) << "the close kept the lock";
  server_.ReleaseStalls();
}

// Reasons that name a file run over two or three lines: the statistics line takes the rows below it
// (time left, then rate) that it needs to show them whole, no visible control overlaps it, and the
// figures bring the usual rows back.
TEST_F(DownloadWindowTest, ALongReasonIsShownWholeAndTheFiguresBringTheRowsBack) {
  using D = CZefDownloadManagerDlg;
  zeftest::HttpTestServer::Faults stall;
  stall.stallAfterBytes = 0;
  Serve(100000, stall);
  Open();
  Window& line = *dlg_->GetDlgItem(D::IDC_STATISTICS);
  const Rect usual = line.WindowRectInParent();
  auto neededHeight = [&] {
    MemoryDc dc;
    dc.SelectFont(line.GetFont());
    Rect r{0, 0, line.ClientRect().Width(), 0};
    dc.DrawText(line.GetWindowText(), r, dt::CalcRect | StaticControl::TextFormatForStyle(line.Style()));
    return r.Height();
  };
  // Controls that the line's room reaches into, beyond its usual one (where the template lets its
  // caption touch it by a pixel).
  auto overlapped = [&] {
    std::string by;
    const Rect shown = line.WindowRectInParent();
    for (Window* other : dlg_->Children()) {
      if (other == &line || !other->IsWindowVisible()) continue;
      const Rect r = other->WindowRectInParent();
      if (!r.Intersect(shown).Empty() && r.Intersect(usual).Empty()) by += std::to_string(other->Id()) + " ";
    }
    return by;
  };
  const std::string data = TempFolder() + InstallerName() + ".data";
  struct Case {
    const char* name;
    std::string reason;
    bool timeLeftShown, rateShown;
  };
  const Case cases[] = {
      {"one line", "The server is busy (503); trying again later", true, true},
      {"a file that cannot be written", WriteFailureText(data, {"Permission denied", false, true}), false, true},
      {"a full disk", DiskFullText(TempFolder(), 500000), false, true},
      {"a very long path", WriteFailureText(TempFolder() + std::string(120, 'x') + "/" + InstallerName(),
                                            {"Read-only file system", false, true}), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dlg_->UpdateReason(c.reason);
    desktop_->RunUntilIdle();
    EXPECT_EQ(line.GetWindowText(), c.reason);
    EXPECT_LE(neededHeight(), line.ClientRect().Height()) << "the reason is cut off";
    EXPECT_EQ(overlapped(), "");
    EXPECT_EQ(dlg_->GetDlgItem(D::IDC_TIME_LEFT)->IsWindowVisible(), c.timeLeftShown);
    EXPECT_EQ(dlg_->GetDlgItem(D::IDC_CAPTION_TIME_LEFT)->IsWindowVisible(), c.timeLeftShown);
    EXPECT_EQ(dlg_->GetDlgItem(D::IDC_RATE)->IsWindowVisible(), c.rateShown);
    EXPECT_EQ(dlg_->GetDlgItem(D::IDC_CAPTION_RATE)->IsWindowVisible(), c.rateShown);
    // Withdrawn: the figures are back in the usual rows.
    dlg_->UpdateReason("");
    dlg_->UpdateProgress(10 << 20, 5 << 20, 100.0);
    desktop_->RunUntilIdle();
    EXPECT_EQ(line.GetWindowText(), "5.00 MB of 10.00 MB downloaded");
    EXPECT_EQ(line.WindowRectInParent(), usual);
    for (int id : {D::IDC_TIME_LEFT, D::IDC_CAPTION_TIME_LEFT, D::IDC_RATE, D::IDC_CAPTION_RATE})
      EXPECT_TRUE(dlg_->GetDlgItem(id)->IsWindowVisible()) << id;
  }
  // The driver's own line after a failed attempt takes the same room.
  dlg_->SetStatisticsLine(cases[1].reason);
  desktop_->RunUntilIdle();
  EXPECT_LE(neededHeight(), line.ClientRect().Height());
  EXPECT_EQ(overlapped(), "");
  // Closed before the fixture goes: the attempt's workers are still starting.
  CommandAnsweringBox(cmd::Cancel, true);
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
  server_.ReleaseStalls();
}

TEST_F(DownloadWindowTest, HidesToTheTrayAnimatesAndComesBack) {
  zeftest::HttpTestServer::Faults stall;
  stall.stallAfterBytes = 0;
  Serve(100000, stall);
  Open();
  using D = CZefDownloadManagerDlg;
  dlg_->UpdatePercent(42);
  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_CLOSE_TO_TRAY, 0));
  desktop_->RunUntilIdle();
  EXPECT_FALSE(dlg_->IsVisibleFlag());
  EXPECT_FALSE(dlg_->IsWindowVisible());
  ASSERT_EQ(Tray().size(), 1u);
  const uint64_t key = Tray()[0].first;

  // The animation alternates the two frames with the percent in the tooltip.
  std::set<const Bitmap*> frames;
  ASSERT_TRUE(RunUntil([&] {
    auto icons = Tray();
    if (icons.size() == 1 && icons[0].second.tip == "Quorvel Downloading...42%") frames.insert(icons[0].second.icon.get());
    return frames.size() == 2;
  }));
  // A paint while in the tray keeps the window hidden.
  dlg_->Invalidate(true);
  desktop_->RunUntilIdle();
  EXPECT_FALSE(dlg_->IsWindowVisible());

  for (MessageId ignored : {msg::LButtonUp, msg::MButtonDown}) {
    desktop_->InjectTrayMouse(key, ignored);
    desktop_->RunUntilIdle();
  }
  EXPECT_FALSE(dlg_->IsVisibleFlag());
  desktop_->InjectTrayMouse(key, msg::RButtonDown);
  ASSERT_TRUE(RunUntil([&] { return dlg_->IsWindowVisible() && Tray().empty(); }));
  EXPECT_TRUE(dlg_->IsVisibleFlag());

  // Minimise goes to the tray too; 99 percent brings the window back from there.
  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_MINIMIZE_TO_TRAY, 0));
  desktop_->RunUntilIdle();
  EXPECT_FALSE(dlg_->IsWindowVisible());
  EXPECT_EQ(Tray().size(), 1u);
  dlg_->UpdatePercent(99);
  ASSERT_TRUE(RunUntil([&] { return dlg_->IsWindowVisible() && Tray().empty(); }));
  EXPECT_TRUE(dlg_->IsVisibleFlag());

  CommandAnsweringBox(cmd::Cancel, true);
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
  server_.ReleaseStalls();
}

class TrayIconTest : public UiTest {};

// A restore and a hide again before the tray thread wakes: the thread finds the start and the
// restore's stop together. The icon the second hide added stays and goes on animating.
TEST_F(TrayIconTest, AHideRightAfterARestoreKeepsItsIconAnimating) {
  Window owner;
  MakeTop(owner, 200, 100);
  auto tray = std::make_shared<CZefTrayIcon>(&owner);
  tray->LoadIcons();
  tray->lastPercent = 42;
  // Hidden, restored, hidden again, as the window does each.
  tray->Add();
  tray->StartAnimation();
  tray->stopEvent.Set();
  tray->Delete();
  tray->Add();
  tray->StartAnimation();
  zeftest::ScopedThread thread([tray] { TrayThreadProc(tray); }, [tray] { tray->quitEvent.Set(); });

  std::set<const Bitmap*> frames;
  EXPECT_TRUE(RunUntil([&] {
    auto icons = desktop_->TrayIcons();
    if (icons.size() == 1 && icons[0].second.tip == "Quorvel Downloading...42%") frames.insert(icons[0].second.icon.get());
    return frames.size() == 2;
  })) << desktop_->TrayIcons().size() << " icons, " << frames.size() << " frames seen";
  tray->stopEvent.Set();
  tray->Delete();
}

TEST_F(DownloadWindowTest, UnreachableServerEndsThroughTheFailureNotice) {
  // The server's gateway cannot reach it: a failure that waiting may cure.
  zeftest::HttpTestServer::Faults missing;
  missing.status = 502;
  Serve(1000, missing);
  // Every session fails at once here, so the notice may already show while Open() drains the queue.
  BoxSeen seen;
  AnswerBox(seen, false);
  Open();
  ASSERT_TRUE(RunUntil([&] { return seen.shown; }));
  desktop_->RunUntilIdle();
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
  // Four sessions: the first at once, three retries each after a wait of at most two caps. The first
  // wait probes at once, after the quick pause, at its drawn moment and a cap later (unless the drawn
  // moment is itself past a cap); each later wait at once and a cap later.
  EXPECT_GE(system_->probes.load(), 7);
  EXPECT_LE(system_->probes.load(), 8);
  EXPECT_EQ(dlg_->GetSessionState(), SessionState::Failed);
  EXPECT_TRUE(seen.singleButton);
  EXPECT_NE(seen.text.find("firewall is blocking app_dlg_test from accessing the\ninternet.\n"), std::string::npos)
      << seen.text;
  EXPECT_EQ(seen.linkText, "Download");
  EXPECT_EQ(seen.linkUrl, CCPUInfo().isOS64bit() ? ProductUrlX64 : ProductUrlX86);
  EXPECT_TRUE(LogOnEntryExists());
  // Retries after the second failure went to the tray; the notice leaves the window as it was.
  EXPECT_FALSE(dlg_->IsVisibleFlag());
  // The hidden window's failure is told as a notification; picking it brings the window back.
  ASSERT_EQ(Backend().notifications.size(), 1u);
  EXPECT_EQ(Backend().notifications[0].notification.summary, "Download failed");
  ASSERT_TRUE(Backend().notifications[0].onDefault);
}

// Failures that waiting cannot cure, from a server that answers every connectivity check: each is
// named on the statistics line, the sessions back off, and after the retry limit the program ends
// through the failure notice, the window in sight and the product log naming the reason. A download
// that does not match the digest the server announced is fetched four times, not again and again.
TEST_F(DownloadWindowTest, FailuresThatWaitingCannotCureAreNamedAndEndThroughTheNotice) {
  zeftest::ProductLogFolder productLog;
  using Faults = zeftest::HttpTestServer::Faults;
  struct Row {
    const char* name;
    size_t size;
    int status;
    std::string headers;
    std::string text;
  };
  const std::string wrongDigest = "Repr-Digest: sha-256=:" + std::string(43, 'A') + "=:\r\n";
  const Row rows[] = {
      {"404", 1000, 404, "", "The installer is not on the server (404)"},
      {"403", 1000, 403, "", "The server refuses to give out the installer (403)"},
      {"410", 1000, 410, "", "The installer is no longer on the server (410)"},
      {"empty file", 0, 0, "", "The server offers an empty file instead of the installer"},
      {"another digest", 300000, 0, wrongDigest, "The download did not match what the server announced"},
  };
  system_->reachable = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (dlg_) {
      dlg_.reset();
      desktop_->RunUntilIdle();
    }
    g_StopDownload = 0;
    g_DownloadLog.Close();
    fs::remove_all(TempFolder());
    server_.ClearLog();
    Faults faults;
    faults.status = row.status;
    Serve(row.size, faults, row.headers);
    BoxSeen seen;
    AnswerBox(seen, false);
    Open();
    ASSERT_TRUE(RunUntil([&] { return seen.shown; })) << LabelText(CZefDownloadManagerDlg::IDC_STATISTICS);
    desktop_->RunUntilIdle();
    ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
    EXPECT_EQ(dlg_->GetSessionState(), SessionState::Failed);
    EXPECT_TRUE(seen.singleButton);
    EXPECT_EQ(LabelText(CZefDownloadManagerDlg::IDC_STATISTICS), row.text);
    EXPECT_TRUE(dlg_->IsVisibleFlag());
    size_t sessions = 0, ranges = 0;
    for (const auto& r : server_.Requests()) {
      if (r.Header("Range") == "bytes=0-0") ++sessions;
      else if (r.Header("Range")) ++ranges;
    }
    EXPECT_EQ(sessions, 4u);
    // Four ranges a session, and a digest that fails after ranges asked without a validator once
    // more as one stream.
    EXPECT_LE(ranges, 4u * 5u);
    EXPECT_NE(productLog.ReadLog().find("Download attempt failed: " + row.text), std::string::npos)
        << productLog.ReadLog();
  }
}

TEST_F(DownloadWindowTest, PickingTheFailureNotificationBringsTheWindowOutOfTheTray) {
  // The server's gateway cannot reach it: a failure that waiting may cure.
  zeftest::HttpTestServer::Faults missing;
  missing.status = 502;
  Serve(1000, missing);
  bool picked = false;
  // Pick the notification while the notice is still up, as a user coming back would.
  PostUntil(
      [&] {
        if (Backend().notifications.empty()) return false;
        EXPECT_FALSE(dlg_->IsVisibleFlag());
        Backend().notifications[0].onDefault();
        desktop_->RunUntilIdle();
        EXPECT_TRUE(dlg_->IsVisibleFlag());
        EXPECT_TRUE(dlg_->IsWindowVisible());
        EXPECT_FALSE(dlg_->IsMinimized());
        EXPECT_TRUE(Tray().empty());
        picked = true;
        return true;
      },
      "the failure notification");
  // The notice is answered after the pick: both wait for it in turn, the pick first.
  BoxSeen seen;
  AnswerBox(seen, false);
  Open();
  ASSERT_TRUE(RunUntil([&] { return picked && seen.shown; }));
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
}

TEST_F(DownloadWindowTest, WithoutATrayHostTheWindowWaitsMinimisedAndATrayThatGoesGivesItBack) {
  zeftest::HttpTestServer::Faults stall;
  stall.stallAfterBytes = 0;
  Serve(100000, stall);
  Open();
  using D = CZefDownloadManagerDlg;
  desktop_->SetTrayHost(TrayHost::None);
  desktop_->RunUntilIdle();
  for (int command : {D::IDC_CLOSE_TO_TRAY, D::IDC_MINIMIZE_TO_TRAY}) {
    dlg_->PostMessage(msg::Command, MakeWParam(command, 0));
    desktop_->RunUntilIdle();
    EXPECT_TRUE(dlg_->IsWindowVisible()) << command;
    EXPECT_TRUE(dlg_->IsMinimized()) << command;
    EXPECT_TRUE(dlg_->IsVisibleFlag()) << command;
    EXPECT_TRUE(Tray().empty()) << command;
    // A later launch asks for the window: it comes forward.
    dlg_->PostMessage(WM_BRINGTOFRONT, 0, 0);
    desktop_->RunUntilIdle();
    EXPECT_FALSE(dlg_->IsMinimized()) << command;
  }
  // A driver's retry hides to the tray from its own thread: the same.
  platform::Thread([&] { dlg_->HideToTray(); }).Join(platform::kInfinite);
  desktop_->RunUntilIdle();
  EXPECT_TRUE(dlg_->IsWindowVisible());
  EXPECT_TRUE(dlg_->IsMinimized());
  dlg_->PostMessage(WM_BRINGTOFRONT, 0, 0);
  desktop_->RunUntilIdle();

  // A host appears: the window goes to its tray. The host goes: the window comes back minimised.
  desktop_->SetTrayHost(TrayHost::XEmbed);
  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_CLOSE_TO_TRAY, 0));
  desktop_->RunUntilIdle();
  EXPECT_FALSE(dlg_->IsWindowVisible());
  EXPECT_EQ(Tray().size(), 1u);
  desktop_->SetTrayHost(TrayHost::None);
  ASSERT_TRUE(RunUntil([&] { return dlg_->IsWindowVisible() && Tray().empty(); }));
  EXPECT_TRUE(dlg_->IsMinimized());
  EXPECT_TRUE(dlg_->IsVisibleFlag());
  // Painting no longer hides it.
  dlg_->Invalidate(true);
  desktop_->RunUntilIdle();
  EXPECT_TRUE(dlg_->IsWindowVisible());

  // Back in a tray, a later launch brings it out of there.
  desktop_->SetTrayHost(TrayHost::StatusNotifier);
  dlg_->PostMessage(WM_BRINGTOFRONT, 0, 0);
  dlg_->PostMessage(msg::Command, MakeWParam(D::IDC_CLOSE_TO_TRAY, 0));
  desktop_->RunUntilIdle();
  EXPECT_FALSE(dlg_->IsWindowVisible());
  dlg_->PostMessage(WM_BRINGTOFRONT, 0, 0);
  ASSERT_TRUE(RunUntil([&] { return dlg_->IsWindowVisible() && Tray().empty(); }));
  EXPECT_FALSE(dlg_->IsMinimized());

  CommandAnsweringBox(cmd::Cancel, true);
  ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
  server_.ReleaseStalls();
}

// The whole retry path (window, session driver, back-off, request budget, controller, HTTP layer)
// against servers that misbehave, on a clock many times faster than the real one: what becomes of the
// download, how many requests reach the server in any minute (probes included), and how the download
// log grows.
TEST_F(DownloadWindowTest, MisbehavingServersGetSpacedRetriesWithinTheBudgetAndALogOfLinesPerAttempt) {
  using Faults = zeftest::HttpTestServer::Faults;
  using std::chrono::milliseconds;
  using namespace std::chrono_literals;
  struct Row {
    const char* name;
    Faults faults;
    size_t size;
    bool completes;
    const char* logLine;      // a line the download log must hold
    milliseconds minSpacing;  // between the starts of consecutive sessions
    size_t maxSessions;       // in the first kFailingRun
    uint64_t room = 0;        // the part files' room on the disk; 0: as much as the disk has
  };
  // The test's clock runs this many times faster than the real one. A request reaches the server a
  // moment after it drew on the budget; ThreadSanitizer makes that moment many real milliseconds
  // long, so there the clock runs slower.
#if defined(__SANITIZE_THREAD__)
  constexpr int64_t kSpeedUp = 20;
#else
  constexpr int64_t kSpeedUp = 60;
#endif
  // The low-speed limit counts real time: its minute, on the test's clock.
  constexpr milliseconds kLowSpeedWindow{60000 / kSpeedUp};
  const std::string tooSlow = "too slow: fewer than 1024 bytes in " + std::to_string(kLowSpeedWindow.count() / 1000) + " s";
  // Rows that cannot complete run this long on the test's clock before the user cancels.
  constexpr milliseconds kFailingRun = 20min;
  Faults unavailable;
  unavailable.status = 503;
  unavailable.retryAfter = "120";
  Faults ignoresRanges;
  ignoresRanges.ignoreRange = true;
  Faults cutCopy;  // a 206 for the first byte, then 200 with a copy shorter than the size it announced
  cutCopy.wholeAnswerSize = 150000;
  Faults trickles;  // a byte every 20 s on the test's clock
  trickles.bytesPerSecond = 3;
  Faults dropsMidBody;
  dropsMidBody.dropAfterBytes = 30000;
  const Row rows[] = {
      // Retry-After spaces the sessions; the back-off under it grows on its own.
      {"always 503 with Retry-After", unavailable, 200000, false, "answered 503, Retry-After \"120\"", 120s, 11},
      // The one-segment path takes the whole file in the first session.
      {"200 to every range, the whole file", ignoresRanges, 200000, true, "does not serve ranges: one segment", 0ms,
       1},
      // Nothing usable ever arrives: only the back-off stands between the sessions. Its expected
      // waits (half of 5 s doubling to 10 min) come to 11 sessions in 20 min; a back-off that is
      // reset along the way runs into the budget at about two sessions a minute.
      {"200 to every range, another length", cutCopy, 200000, false, "answered whole for another version", 0ms, 18},
      // Each session moves bytes and the next one carries on from them.
      // The low-speed limit gives each range up after a minute; the few bytes it brought count as
      // progress, so the budget is what spaces these sessions.
      {"one byte every 20 s", trickles, 200000, false, tooSlow.c_str(), 0ms, 21},
      {"connections closed mid-body", dropsMidBody, 400000, true, "Problem with the Host Connection!", 0ms, 8},
      // Every session finds the room missing before its first byte, so they back off.
      {"a full disk", Faults{}, 400000, false, "***Not enough free space for ", 0ms, 18, 100000},
  };
  // A request reaches the server a moment after it drew on the budget; at this speed a real
  // millisecond is kSpeedUp ms, so a minute is counted as the budget's minute less this allowance.
  constexpr milliseconds kStampAllowance = 2s;
  system_->reachable = true;
  system_->RunFaster(kSpeedUp);
  lowSpeedLimit_.window = kLowSpeedWindow;
  server_.SetClock([system = system_] { return system->Now(); });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (dlg_) {
      dlg_.reset();
      desktop_->RunUntilIdle();
    }
    g_StopDownload = 0;
    // The log is the process's own; each row's first session opens it in that row's folder.
    g_DownloadLog.Close();
    {
      std::lock_guard lock(system_->m);
      system_->probeTimes.clear();
      system_->cleanedLog.clear();
    }
    server_.ClearLog();
    fs::remove_all(TempFolder());
    const std::string installer = home_.Home() + "/Desktop/" + InstallerName();
    fs::remove(installer);
    Serve(row.size, row.faults);
    partFileSpace_ = row.room ? std::make_shared<platform::SpaceAllowance>(row.room) : nullptr;
    system_->freeSpace = nullptr;
    if (partFileSpace_)
      system_->freeSpace = [space = partFileSpace_](const std::string&) -> std::optional<uint64_t> { return space->Left(); };
    const std::string logPath = TempFolder() + "zefdownloader.log";
    const milliseconds start = system_->Now();
    Open();
    if (row.completes) {
      ASSERT_TRUE(desktop_->RunUntil([&] { return dlg_->Ended(); }, 120s)) << LabelText(CZefDownloadManagerDlg::IDC_STATISTICS);
      EXPECT_EQ(dlg_->GetSessionState(), SessionState::Completed);
      std::string served(row.size, 'q');
      for (size_t i = 0; i < row.size; ++i) served[i] = char('a' + (i * 7) % 26);
      EXPECT_TRUE(zeftest::ReadFile(installer) == served) << "the installer differs from what the server serves";
    } else {
      ASSERT_TRUE(desktop_->RunUntil([&] { return system_->Now() - start >= kFailingRun; }, 120s));
      EXPECT_FALSE(dlg_->Ended());
      CommandAnsweringBox(cmd::Cancel, true);
      ASSERT_TRUE(RunUntil([&] { return dlg_->Ended(); }));
      EXPECT_FALSE(fs::exists(installer));
    }
    std::string log;
    if (row.completes) {
      std::lock_guard lock(system_->m);
      log = system_->cleanedLog;
    } else {
      log = zeftest::ReadFile(logPath);
    }
    EXPECT_NE(log.find(row.logLine), std::string::npos) << log.substr(0, 6000);

    // Every request the server saw and every probe, on the test's clock; a session opens with its check.
    std::vector<milliseconds> sent, sessions;
    for (const auto& r : server_.Requests()) {
      sent.push_back(r.at - start);
      if (r.Header("Range") == "bytes=0-0") sessions.push_back(sent.back());
    }
    {
      std::lock_guard lock(system_->m);
      for (milliseconds probe : system_->probeTimes) sent.push_back(probe - start);
    }
    std::sort(sent.begin(), sent.end());
    ASSERT_FALSE(sessions.empty());
    const int firstMinute = static_cast<int>(std::count_if(sent.begin(), sent.end(), [](milliseconds t) { return t < 60s; }));
    int laterMinute = 0;  // the most in any minute that starts after the first
    for (milliseconds from : sent) {
      if (from < 60s) continue;
      laterMinute = std::max(laterMinute, static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](milliseconds t) {
                                            return t >= from && t < from + 60s - kStampAllowance;
                                          })));
    }
    EXPECT_LE(firstMinute, 20);
    EXPECT_LE(laterMinute, 10);
    // Counted over the run itself; the cancel that ends a failing row takes time of its own.
    EXPECT_LE(std::count_if(sessions.begin(), sessions.end(), [&](milliseconds t) { return t < kFailingRun; }),
              static_cast<std::ptrdiff_t>(row.maxSessions));
    for (size_t i = 1; i < sessions.size(); ++i) EXPECT_GE(sessions[i] - sessions[i - 1], row.minSpacing) << i;
    // Lines per attempt, however many bytes or loop turns the attempt took.
    size_t lines = 0;
    for (size_t at = log.find("\r\n["); at != std::string::npos; at = log.find("\r\n[", at + 1)) ++lines;
    EXPECT_LE(lines, 20 * sessions.size()) << log.substr(0, 4000);
    std::printf("%-36s %-9s %3zu sessions %4zu requests+probes in %4lld s; first minute %2d, later minute max %2d; "
                "log %4zu lines, %6zu bytes\n",
                row.name, dlg_->GetSessionState() == SessionState::Completed ? "completed" : "cancelled",
                sessions.size(), sent.size(), static_cast<long long>((sent.back() / 1000).count()), firstMinute,
                laterMinute, lines, log.size());
  }
  g_DownloadLog.Close();
}

}  // namespace

