/*
 * Tests the GTK backend against a real X server run by Xvfb. A dialog clicked and closed through
 * xdotool must react as its code says and, screenshotted, must match pixel for pixel the same
 * dialog rendered by a headless desktop. Tray and show-state calls must leave the window visible
 * and then gone, and an idle window must use almost no processor time. One Xvfb and one GTK
 * desktop serve the whole suite; every test is skipped when Xvfb is not installed.
 */
#include "platform/ui/gtk/gtk_backend.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/thread.h"
#include "platform/ui/button.h"
#include "platform/ui/dialog.h"
#include "platform/ui/headless_backend.h"
#include "tests/piped_program.h"
#include "tests/xvfb_display.h"

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

DialogTemplate ClickTemplate() {
  DialogTemplate t;
  t.x = 20;
  t.y = 10;
  t.cx = 150;
  t.cy = 60;
  t.style = style::Popup | style::Visible;
  // The title is what xdotool searches for.
  t.title = "Zef UI Test";
  t.items = {
      {ControlKind::Static, 100, 10, 8, 120, 10, 0, 0, "Waiting"},
      {ControlKind::Button, 1001, 10, 30, 50, 14, style::TabStop, 0, "Press"},
  };
  return t;
}

// A dialog built from the layer alone: its button changes the label.
class ClickDialog : public Dialog {
 public:
  ClickDialog() : Dialog(ClickTemplate(), nullptr) {}
  // Atomic: the helper thread of the first test polls it.
  std::atomic<int> clicks{0};

 protected:
  // Button 1001 counts the click and relabels label 100; every other id goes to the base handler,
  // through which the test expects Escape's command 2 to end the dialog.
  bool OnCommand(int id, int code, Window* control) override {
    if (id == 1001) {
      ++clicks;
      GetDlgItem(100)->SetWindowText("Pressed");
      return true;
    }
    return Dialog::OnCommand(id, code, control);
  }
};

class GtkBackendTest : public ::testing::Test {
 protected:
  // Xvfb is started once; started_ lets each test fail, instead of skip, when it did not start.
  static void SetUpTestSuite() {
    if (!zeftest::OnPath("Xvfb")) return;
    xvfb_ = new zeftest::XvfbDisplay();
    started_ = xvfb_->Started();
  }
  static void TearDownTestSuite() {
    // The desktop goes before the display server it is connected to.
    desktop_.reset();
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (!zeftest::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(started_) << "Xvfb did not start";
    // Made once and kept for the suite, since MakeGtkDesktop is called once per process.
    if (!desktop_) desktop_ = gtk::MakeGtkDesktop();
    ASSERT_TRUE(desktop_) << "no display";
  }

  static inline zeftest::XvfbDisplay* xvfb_ = nullptr;
  static inline bool started_ = false;
  static inline std::unique_ptr<Desktop> desktop_;
};

// The picture in `path`; none when there is no picture there.
std::optional<Bitmap> ReadPicture(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
  return Bitmap::Decode(bytes);
}

// Pixels that differ between two pictures of the same size; -1 when their sizes differ.
int DifferingPixels(const Bitmap& a, const Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
  int differing = 0;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) differing += a.GetPixel(x, y) != b.GetPixel(x, y);
  return differing;
}

TEST_F(GtkBackendTest, RealWindowTakesRealClicksAndShowsWhatHeadlessRenders) {
  ClickDialog dlg;
  ASSERT_TRUE(dlg.Create());
  const Rect screen = dlg.ScreenRect();
  const Rect button = dlg.GetDlgItem(1001)->ScreenRect();
  const Point target{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  const std::string shot = "/tmp/zef-ui-shot-" + std::to_string(CurrentProcessId()) + ".png";

  // The same dialog, the same click, on a headless desktop of its own thread.
  Bitmap headless;
  std::thread h([&] {
    auto hd = MakeHeadlessDesktop();
    ClickDialog twin;
    twin.Create();
    const Rect r = twin.ScreenRect();
    // The target is moved into the twin's place: a dialog at (100, 50) with the button centre at
    // (135, 87) and a twin at (0, 0) give (35, 37).
    const Point at{target.x - screen.left + r.left, target.y - screen.top + r.top};
    for (auto kind : {MouseInput::Kind::Move, MouseInput::Kind::Press, MouseInput::Kind::Release}) {
      MouseInput in;
      in.kind = kind;
      in.button = kind == MouseInput::Kind::Move ? MouseButton::None : MouseButton::Left;
      in.screen = at;
      hd->InjectMouse(in);
    }
    hd->RunUntilIdle();
    // Only the bitmap leaves the thread; its desktop and dialog end with it.
    headless = hd->BackingBitmap(twin)->Clone();
  });
  h.join();

  std::atomic<int> stage{0};  // 1 clicked, 2 screenshot taken, 3 escape sent; negative: a step failed
  std::thread x([&] {
    // The helper drives the real mouse and keyboard, while the main thread runs the desktop loop
    // below that dispatches the events. --sync waits for the window to be shown; a failure tells
    // the main loop to stop waiting.
    if (!zeftest::RunForOutput({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Zef UI Test"})) {
      stage = -1;
      return;
    }
    zeftest::RunForOutput({"xdotool", "mousemove", "--sync", std::to_string(target.x), std::to_string(target.y)});
    zeftest::RunForOutput({"xdotool", "click", "1"});
    stage = 1;
    while (dlg.clicks == 0 && stage > 0) std::this_thread::sleep_for(20ms);
    // The repaint reaches the server some time after the click: shots until one shows what the
    // headless desktop rendered (the last one taken is compared below).
    const std::string geometry = std::to_string(screen.Width()) + "x" + std::to_string(screen.Height()) + "+" +
                                 std::to_string(screen.left) + "+" + std::to_string(screen.top);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      // Crops the root window to the dialog's rectangle on the screen.
      if (!zeftest::RunForOutput({"import", "-window", "root", "-crop", geometry, "+repage", shot})) {
        stage = -2;
        return;
      }
      const std::optional<Bitmap> taken = ReadPicture(shot);
      if ((taken && DifferingPixels(*taken, headless) == 0) || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(50ms);
    }
    stage = 2;
    zeftest::RunForOutput({"xdotool", "key", "Escape"});
    stage = 3;
  });
  // Three phases, each pumping the desktop: until the click is handled, until the screenshot is
  // taken, until Escape has ended the dialog.
  const bool clicked = desktop_->RunUntil([&] { return dlg.clicks > 0 || stage < 0; }, 60s);
  desktop_->RunUntil([&] { return stage >= 2 || stage < 0; }, 60s);
  const bool escaped = desktop_->RunUntil([&] { return dlg.Ended() || stage < 0; }, 30s);
  if (!clicked || !escaped) stage = -3;  // release the helper thread
  x.join();
  // At least 3 means every step of the helper ran.
  ASSERT_GE(stage.load(), 3);
  EXPECT_EQ(dlg.clicks, 1);
  EXPECT_EQ(dlg.GetDlgItem(100)->GetWindowText(), "Pressed");
  EXPECT_TRUE(dlg.Ended());  // Escape, from the real keyboard, sent command 2

  const std::optional<Bitmap> picture = ReadPicture(shot);
  std::remove(shot.c_str());
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->Width(), headless.Width());
  ASSERT_EQ(picture->Height(), headless.Height());
  EXPECT_EQ(DifferingPixels(*picture, headless), 0);
  // And the picture is not trivially empty: the label text and the button are there.
  std::set<Color> colours;
  for (int y = 0; y < headless.Height(); ++y)
    for (int x2 = 0; x2 < headless.Width(); ++x2) colours.insert(headless.GetPixel(x2, y));
  // More than four colours: both pictures are not just a blank fill.
  EXPECT_GT(colours.size(), 4u);
}

// The tray icon is added and its tip changed; the dialog then goes through minimise, hide, show
// and restore, and must be visible afterwards. After the icon is deleted and the dialog destroyed,
// no visible window with its title may remain. The 200 ms pumps give the toolkit and server time
// to act.
TEST_F(GtkBackendTest, TrayIconAndWindowStatesReachTheToolkit) {
  ClickDialog dlg;
  ASSERT_TRUE(dlg.Create());
  auto icon = std::make_shared<Bitmap>(16, 16);
  TrayIconData data{&dlg, 1, msg::User + 101, icon, "Quorvel Downloading..."};
  EXPECT_TRUE(NotifyTrayIcon(TrayAction::Add, data));
  data.tip = "Quorvel Downloading...42%";
  EXPECT_TRUE(NotifyTrayIcon(TrayAction::Modify, data));
  desktop_->RunUntil([] { return false; }, 200ms);
  dlg.ShowWindow(Show::Minimize);
  dlg.ShowWindow(Show::Hide);
  dlg.ShowWindow(Show::Show);
  dlg.ShowWindow(Show::Restore);
  dlg.SetForegroundWindow();
  desktop_->RunUntil([] { return false; }, 200ms);
  EXPECT_TRUE(zeftest::RunForOutput({"xdotool", "search", "--onlyvisible", "--name", "Zef UI Test"}));
  EXPECT_TRUE(NotifyTrayIcon(TrayAction::Delete, data));
  dlg.DestroyWindow();
  desktop_->RunUntil([] { return false; }, 200ms);
  EXPECT_FALSE(zeftest::RunForOutput({"xdotool", "search", "--onlyvisible", "--name", "Zef UI Test"}));
}

// User plus system processor time of this process; the microsecond parts may add up past a second,
// which the duration sum absorbs.
std::chrono::microseconds ProcessorTime() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

TEST_F(GtkBackendTest, AnIdleWindowUsesNoProcessorTime) {
  ClickDialog dlg;
  ASSERT_TRUE(dlg.Create());
  // Mapping and the first paints fall outside the measured span.
  desktop_->RunUntil([] { return false; }, 500ms);  // mapped and painted
  const auto before = ProcessorTime();
  desktop_->RunUntil([] { return false; }, 2000ms);
  const auto used = ProcessorTime() - before;
  // A polling loop would burn the whole two seconds; a sleeping one next to nothing.
  EXPECT_LT(used, 200ms) << used.count() << " us";
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace platform::ui
