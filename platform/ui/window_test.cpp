/*
 * Tests the window layer on a headless desktop. Each test builds windows on the fixture's desktop,
 * injects mouse, key or tray input or posts work, and then pumps the desktop's loop. It then
 * checks the messages that Probe windows recorded, or pixels of a top window's backing bitmap.
 * Posted messages, paints, timers, tooltips and requests from other threads take effect only while
 * RunUntilIdle or RunUntil runs. Checks made before and after a run therefore show what was queued
 * and what was sent at once. Test windows are locals of each test body, so they are destroyed
 * before TearDown drops the desktop.
 */
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/desktop.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/static_control.h"
#include "platform/ui/tooltip.h"
#include "tests/scoped_thread.h"

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

// A window that records the messages it sees and paints itself in one colour.
class Probe : public Window {
 public:
  // log may be null; erase and paint are then drawn but not logged.
  Probe(std::string name, std::vector<std::string>* log, Color color) : name_(std::move(name)), log_(log), color_(color) {}
  // Erase and paint are answered here and never reach the default. A hit test is answered only
  // while hitAnswer is set, and commands keep just their low word. Other messages are recorded and
  // then passed on.
  intptr_t WindowProc(Message& m) override {
    switch (m.id) {
      case msg::EraseBackground:
        if (log_) log_->push_back(name_ + ".erase");
        m.dc->FillSolidRect(ClientRect(), 0x808080);
        // The erase DC's clip box shows how much of the window is being repainted, for example
        // only the area under an invalidated child.
        lastClip = m.dc->ClipBox();
        return 1;
      case msg::Paint:
        if (log_) log_->push_back(name_ + ".paint");
        m.dc->FillSolidRect(ClientRect(), color_);
        return 0;
      case msg::NcHitTest:
        if (hitAnswer) return *hitAnswer;
        break;
      case msg::Command:
        commands.push_back(LowWord(m.wParam));
        return 0;
      default:
        // SetCursor, Move and Size are left out of received, so Count and received.back() see only
        // the rest.
        if (m.id != msg::SetCursor && m.id != msg::Move && m.id != msg::Size) {
          received.push_back(m);
          // points holds the coordinates decoded from lParam. The caption test shows these are
          // relative to the receiving window, so a press at screen (240, 125) gives the button
          // (10, 0).
          if (m.id == msg::MouseMove || m.id == msg::LButtonDown || m.id == msg::LButtonUp) points.push_back(PointFromParam(m.lParam));
        }
        break;
    }
    return Window::WindowProc(m);
  }
  // Messages the switch answers (erase, paint, command, an answered hit test) and the three
  // excluded ids are never counted.
  int Count(MessageId id) const {
    int n = 0;
    for (const Message& m : received) n += m.id == id;
    return n;
  }
  std::optional<int> hitAnswer;
  std::vector<Message> received;
  std::vector<Point> points;
  std::vector<int> commands;
  Rect lastClip;

 private:
  std::string name_;
  std::vector<std::string>* log_;
  Color color_;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop = MakeHeadlessDesktop(); }
  void TearDown() override { desktop.reset(); }

  // A visible popup with no owner, placed by its screen rectangle.
  bool MakeTop(Window& w, Rect screen, uint32_t extraStyle = 0) {
    CreateParams p;
    p.rect = screen;
    p.style = style::Popup | style::Visible | extraStyle;
    return w.CreateTopLevel(*desktop, nullptr, p);
  }
  // r is in the parent's client coordinates, and id becomes the control id that commands carry.
  static bool MakeChild(Window& w, Window& parent, int id, Rect r, uint32_t extraStyle = 0, std::string text = {}) {
    CreateParams p;
    p.id = id;
    p.rect = r;
    p.style = style::Child | style::Visible | extraStyle;
    p.text = std::move(text);
    return w.CreateChild(parent, p);
  }
  // A move always carries MouseButton::None, whatever b says. Each input is followed by
  // RunUntilIdle, so its messages have been handled when this returns. time spaces presses apart
  // for double-click detection.
  void Mouse(MouseInput::Kind kind, Point screen, MouseButton b = MouseButton::Left, uint32_t time = 0) {
    MouseInput in;
    in.kind = kind;
    in.screen = screen;
    in.button = kind == MouseInput::Kind::Move ? MouseButton::None : b;
    in.timeMs = time;
    desktop->InjectMouse(in);
    desktop->RunUntilIdle();
  }
  // The move comes first so the press lands on whatever window is under the pointer.
  void Click(Point screen) {
    Mouse(MouseInput::Kind::Move, screen);
    Mouse(MouseInput::Kind::Press, screen);
    Mouse(MouseInput::Kind::Release, screen);
  }
  Color Pixel(Window& top, int x, int y) { return desktop->BackingBitmap(top)->GetPixel(x, y); }

  std::unique_ptr<Desktop> desktop;
};

TEST_F(WindowTest, HandlersSeeTheirMessagesAndPassTheRestToTheDefault) {
  Probe top("top", nullptr, 0);
  ASSERT_TRUE(MakeTop(top, {100, 100, 200, 200}));
  // The text is stored in the window and can be read back.
  top.SetWindowText("Quorvel");  // handled by the default: stored
  EXPECT_EQ(top.GetWindowText(), "Quorvel");
  EXPECT_EQ(top.Count(msg::SetText), 1);
  // A user message nobody handles returns 0 from the default handler.
  EXPECT_EQ(top.SendMessage(msg::User + 7, 1, 2), 0);
  EXPECT_TRUE(top.PostMessage(msg::User + 100, 0, 0));
  EXPECT_EQ(top.Count(msg::User + 100), 0);  // posted: not yet
  desktop->RunUntilIdle();
  EXPECT_EQ(top.Count(msg::User + 100), 1);
  auto font = Font::Create({"Arial", -14});
  top.SetFont(font);
  EXPECT_EQ(top.GetFont(), font);
  top.DestroyWindow();
  EXPECT_FALSE(top.IsCreated());
  // Once the window is destroyed, posting to it fails.
  EXPECT_FALSE(top.PostMessage(msg::User));
}

TEST_F(WindowTest, PaintsBackgroundThenWindowThenChildrenAndOnlyWhatIsInvalid) {
  std::vector<std::string> log;
  Probe top("top", &log, 0x0000FF);
  Probe child("child", &log, 0x00FF00);
  ASSERT_TRUE(MakeTop(top, {0, 0, 100, 80}));
  ASSERT_TRUE(MakeChild(child, top, 5, {10, 10, 30, 30}));
  desktop->RunUntilIdle();
  // The first paint goes parent before child, erase before paint. (5, 5) lies outside the child's
  // {10, 10, 30, 30} and (15, 15) lies inside it.
  EXPECT_EQ(log, (std::vector<std::string>{"top.erase", "top.paint", "child.erase", "child.paint"}));
  EXPECT_EQ(Pixel(top, 5, 5), 0x0000FFu);
  EXPECT_EQ(Pixel(top, 15, 15), 0x00FF00u);

  log.clear();
  desktop->RunUntilIdle();
  EXPECT_TRUE(log.empty());  // nothing invalid, nothing painted

  child.Invalidate();
  desktop->RunUntilIdle();
  // The parent repaints under the child only, then the child.
  EXPECT_EQ(log, (std::vector<std::string>{"top.erase", "top.paint", "child.erase", "child.paint"}));
  // The parent's erase was clipped to exactly the child's rectangle in parent coordinates.
  EXPECT_EQ(top.lastClip, (Rect{10, 10, 30, 30}));

  log.clear();
  child.ShowWindow(Show::Hide);
  desktop->RunUntilIdle();
  // Hiding the child repaints only the parent, whose colour now covers where the child was.
  EXPECT_EQ(log, (std::vector<std::string>{"top.erase", "top.paint"}));
  EXPECT_EQ(Pixel(top, 15, 15), 0x0000FFu);
}

// A window that draws only through the hooks, with no message handler of its own.
class HookedWindow : public Window {
 public:
  std::vector<std::string> calls;

 protected:
  // The default erase paints with this grey.
  Brush BackgroundBrush() const override { return Brush::Solid(0x808080); }
  void EraseBackground(Dc& dc) override {
    calls.push_back("erase");
    Window::EraseBackground(dc);
  }
  void Paint(Dc& dc) override {
    calls.push_back("paint");
    // Only a 10 x 10 corner is painted, so the rest keeps the erased background.
    dc.FillSolidRect({0, 0, 10, 10}, 0x00FF00);
  }
};

TEST_F(WindowTest, TheDefaultHandlerErasesThenPaintsThroughTheHooks) {
  HookedWindow top;
  ASSERT_TRUE(MakeTop(top, {0, 0, 40, 30}));
  desktop->RunUntilIdle();
  EXPECT_EQ(top.calls, (std::vector<std::string>{"erase", "paint"}));
  // (5, 5) is inside the painted corner; (20, 20) is outside it and shows the grey brush.
  EXPECT_EQ(Pixel(top, 5, 5), 0x00FF00u);
  EXPECT_EQ(Pixel(top, 20, 20), 0x808080u);
}

// A label that answers the colour query itself, as a coloured label does.
class WhiteLabel : public StaticControl {
 public:
  // Answers the reflected colour query itself, returning 1. It sets the text colour the test later
  // looks for and a white background brush.
  intptr_t WindowProc(Message& m) override {
    if (m.id == msg::ReflectedCtlColor) {
      m.dc->SetTextColor(0x0000FF);
      m.dc->SetBkColor(0xFFFFFF);
      m.brush = Brush::Solid(0xFFFFFF);
      return 1;
    }
    return StaticControl::WindowProc(m);
  }
};

// A parent that lets the default run (reflection) and makes control 2 transparent.
class SkinnedParent : public Window {
 public:
  // The erase fills the client area with 0x00FFFF. For the static colour query, the default runs
  // first and reflects it to the control. The settings below then override the answer for control
  // id 2 only.
  intptr_t WindowProc(Message& m) override {
    if (m.id == msg::EraseBackground) {
      m.dc->FillSolidRect(ClientRect(), 0x00FFFF);
      return 1;
    }
    if (m.id == msg::CtlColorStatic) {
      intptr_t r = Window::WindowProc(m);
      // m.control is checked, as the query may come without a control.
      if (m.control && m.control->Id() == 2) {
        m.dc->SetBkMode(BkMode::Transparent);
        m.brush = Brush::Hollow();
      }
      return r;
    }
    return Window::WindowProc(m);
  }
};

TEST_F(WindowTest, ColourQueryIsReflectedToTheControlAndTheParentHasTheLastWord) {
  SkinnedParent top;
  WhiteLabel own, transparent;
  StaticControl plain;
  ASSERT_TRUE(MakeTop(top, {0, 0, 300, 100}));
  MakeChild(own, top, 1, {0, 0, 100, 30}, 0, "Statistics :");
  MakeChild(transparent, top, 2, {0, 40, 100, 70}, 0, "Title");
  MakeChild(plain, top, 3, {150, 0, 250, 30}, 0, "");
  desktop->RunUntilIdle();
  // (95, 25) lies in label 1 at {0, 0, 100, 30}.
  EXPECT_EQ(Pixel(top, 95, 25), 0xFFFFFFu);  // the label's own white brush
  // (95, 65) lies in label 2 at {0, 40, 100, 70}.
  EXPECT_EQ(Pixel(top, 95, 65), 0x00FFFFu);  // hollow: the parent's background shows
  // (200, 15) lies in label 3 at {150, 0, 250, 30}.
  EXPECT_EQ(Pixel(top, 200, 15), GetSysColor(SysColor::ButtonFace));  // nobody answered
  bool redText = false;
  // Scans label 1's whole rectangle for any pixel in the text colour it set.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 100; ++x) redText |= Pixel(top, x, y) == 0x0000FFu;
  EXPECT_TRUE(redText);
}

TEST_F(WindowTest, StaticsPassTheHitTestToACaptionAnswerThatDragsTheWindow) {
  Probe top("top", nullptr, 0x0000FF);
  // Every hit test on the top window answers Caption, so pressing on it drags the window.
  top.hitAnswer = hit::Caption;
  StaticControl label;
  Probe button("button", nullptr, 0x00FF00);
  ASSERT_TRUE(MakeTop(top, {100, 100, 300, 200}));
  MakeChild(label, top, 1, {10, 10, 60, 30}, 0, "Statistics :");
  MakeChild(button, top, 2, {100, 10, 150, 30});
  desktop->RunUntilIdle();

  // Screen (120, 120) is client (20, 20), inside the label. The label passes the hit test on, so
  // the point belongs to the top window.
  EXPECT_EQ(desktop->WindowFromPoint({120, 120}), &top);  // over the label
  // Screen (210, 120) is client (110, 20), inside the button at {100, 10, 150, 30}.
  EXPECT_EQ(desktop->WindowFromPoint({210, 120}), &button);
  Mouse(MouseInput::Kind::Move, {120, 120});
  Mouse(MouseInput::Kind::Press, {120, 120});
  Mouse(MouseInput::Kind::Move, {150, 135});
  Mouse(MouseInput::Kind::Release, {150, 135});
  // The drag went from (120, 120) to (150, 135), a shift of (30, 15), so {100, 100, 300, 200}
  // becomes {130, 115, 330, 215}.
  EXPECT_EQ(top.ScreenRect(), (Rect{130, 115, 330, 215}));
  EXPECT_EQ(top.Count(msg::LButtonDown), 0);  // a caption press is not a client click

  // The button now starts at screen (130 + 100, 115 + 10) = (230, 125), so this press is its
  // client point (10, 0).
  Mouse(MouseInput::Kind::Press, {240, 125});  // the button moved with the window
  EXPECT_EQ(button.Count(msg::LButtonDown), 1);
  EXPECT_EQ(button.points.back(), (Point{10, 0}));
}

TEST_F(WindowTest, ButtonClicksOnlyWhenReleasedOverItAndDoubleClicksPressAgain) {
  Probe top("top", nullptr, 0);
  Button ok;
  ASSERT_TRUE(MakeTop(top, {0, 0, 200, 100}));
  // The button's rectangle is {10, 10, 90, 31}, so (20, 20) is on it and (150, 80) is not.
  MakeChild(ok, top, 1001, {10, 10, 90, 31}, style::TabStop, "Pause");
  Click({20, 20});
  // The click reaches the parent as a command carrying the button's id.
  EXPECT_EQ(top.commands, std::vector<int>{1001});
  EXPECT_TRUE(ok.HasFocus());

  Mouse(MouseInput::Kind::Press, {20, 20}, MouseButton::Left, 10000);
  EXPECT_TRUE(ok.IsPushed());
  Mouse(MouseInput::Kind::Move, {150, 80});  // dragged off: no longer pushed
  EXPECT_FALSE(ok.IsPushed());
  EXPECT_EQ(ok.SendMessage(msg::ButtonGetState) & bst::Pushed, 0);
  Mouse(MouseInput::Kind::Release, {150, 80});
  // A release away from the button sends no command.
  EXPECT_EQ(top.commands.size(), 1u);

  Mouse(MouseInput::Kind::Press, {20, 20}, MouseButton::Left, 20000);
  Mouse(MouseInput::Kind::Release, {20, 20}, MouseButton::Left, 20050);
  // This press comes 150 ms after the previous release and one pixel away, so it arrives as a
  // double click. The button still counts it as a press, making two more commands in all.
  Mouse(MouseInput::Kind::Press, {21, 20}, MouseButton::Left, 20200);  // second press: a double click
  Mouse(MouseInput::Kind::Release, {21, 20}, MouseButton::Left, 20250);
  EXPECT_EQ(top.commands.size(), 3u);
  // Setting a check on a push button returns 0 and changes nothing.
  EXPECT_EQ(ok.SendMessage(msg::ButtonSetCheck, 1), 0);
  EXPECT_EQ(ok.SendMessage(msg::ButtonGetCheck), 0);  // a push button keeps no check
}

TEST_F(WindowTest, AccessibleRolesNamesValuesAndActions) {
  Probe top("top", nullptr, 0);
  Button pause, check;
  StaticControl label, literal, picture;
  ProgressBar bar;
  ASSERT_TRUE(MakeTop(top, {0, 0, 300, 100}));
  MakeChild(pause, top, 1001, {10, 10, 90, 31}, style::TabStop, "&Pause");
  MakeChild(check, top, 1002, {100, 10, 190, 31}, style::ButtonAutoCheckBox, "Fast && safe");
  MakeChild(label, top, 1003, {10, 40, 90, 50}, style::StaticLeft, "Rate &:");
  MakeChild(literal, top, 1004, {10, 50, 90, 60}, style::StaticLeft | style::StaticNoPrefix, "A & B");
  MakeChild(picture, top, 1005, {10, 60, 90, 70}, style::StaticBitmap);
  MakeChild(bar, top, 1006, {10, 70, 90, 80});
  // No range is set; the expected value {42, 0, 100} shows a range of 0 to 100.
  bar.SendMessage(msg::ProgressSetPos, 42);

  const struct {
    Window* w;
    AccessibleRole role;
    std::string name;
  } cases[] = {
      {&top, AccessibleRole::Frame, ""},
      {&pause, AccessibleRole::PushButton, "Pause"},
      {&check, AccessibleRole::CheckBox, "Fast & safe"},
      {&label, AccessibleRole::Label, "Rate :"},
      {&literal, AccessibleRole::Label, "A & B"},
      {&picture, AccessibleRole::None, ""},
      {&bar, AccessibleRole::ProgressBar, ""},
  };
  // The control id is printed with any failure to tell the cases apart.
  for (const auto& c : cases) {
    // Names drop a single & and turn && into &. With StaticNoPrefix the text is kept as written. A
    // bitmap static has no role and no name.
    EXPECT_EQ(c.w->GetAccessibleRole(), c.role) << c.w->Id();
    EXPECT_EQ(c.w->AccessibleName(), c.name) << c.w->Id();
  }
  EXPECT_EQ(bar.GetAccessibleValue(), (AccessibleValue{42, 0, 100}));
  // A label has no value, so the result converts to false.
  EXPECT_FALSE(label.GetAccessibleValue());
  // An explicit name replaces the one taken from the text.
  pause.SetAccessibleName("Pause the download");
  EXPECT_EQ(pause.AccessibleName(), "Pause the download");

  // The action goes through the queue, as a click, and not at all while disabled.
  EXPECT_EQ(pause.AccessibleActionName(), "press");
  // The call only queues the action, so no command exists until the loop runs.
  EXPECT_TRUE(pause.DoAccessibleAction());
  EXPECT_TRUE(top.commands.empty());
  desktop->RunUntilIdle();
  EXPECT_EQ(top.commands, std::vector<int>{1001});
  pause.EnableWindow(false);
  // A disabled button refuses the action. A label has no action at all.
  EXPECT_FALSE(pause.DoAccessibleAction());
  EXPECT_FALSE(label.DoAccessibleAction());
}

TEST_F(WindowTest, CaptureTakesAllMouseInputAndLeaveTrackingFiresOnce) {
  Probe top("top", nullptr, 0);
  Probe a("a", nullptr, 0), b("b", nullptr, 0);
  ASSERT_TRUE(MakeTop(top, {0, 0, 300, 100}));
  // a covers client x 0..100 and b covers 200..300. The top window sits at the screen origin, so
  // screen and client coordinates coincide here.
  MakeChild(a, top, 1, {0, 0, 100, 100});
  MakeChild(b, top, 2, {200, 0, 300, 100});
  Mouse(MouseInput::Kind::Move, {50, 50});
  EXPECT_TRUE(a.TrackMouseLeave());
  // A move inside a does not count as leaving.
  Mouse(MouseInput::Kind::Move, {60, 50});
  EXPECT_EQ(a.Count(msg::MouseLeave), 0);
  Mouse(MouseInput::Kind::Move, {250, 50});
  // Leaving a sends exactly one MouseLeave, and b sees the move.
  EXPECT_EQ(a.Count(msg::MouseLeave), 1);
  EXPECT_EQ(b.Count(msg::MouseMove), 1);
  Mouse(MouseInput::Kind::Move, {50, 50});
  Mouse(MouseInput::Kind::Move, {250, 50});
  // Tracking ends after one leave, so leaving again reports nothing.
  EXPECT_EQ(a.Count(msg::MouseLeave), 1);  // not tracked any more

  Mouse(MouseInput::Kind::Move, {50, 50});
  a.TrackMouseLeave();
  // A cancelled request reports nothing when the pointer leaves.
  EXPECT_TRUE(a.CancelMouseLeave());
  Mouse(MouseInput::Kind::Move, {250, 50});
  EXPECT_EQ(a.Count(msg::MouseLeave), 1);

  a.SetCapture();
  EXPECT_TRUE(a.HasCapture());
  const int bMoves = b.Count(msg::MouseMove);
  Mouse(MouseInput::Kind::Move, {260, 40});
  // While a holds the capture, moves over b go to a instead.
  EXPECT_EQ(b.Count(msg::MouseMove), bMoves);
  EXPECT_EQ(a.points.back(), (Point{260, 40}));
  Mouse(MouseInput::Kind::Move, {350, 150});  // outside the window: still a's, in a's coordinates
  EXPECT_EQ(a.points.back(), (Point{350, 150}));
  // Taking the capture from a tells a with CaptureChanged.
  b.SetCapture();
  EXPECT_EQ(a.Count(msg::CaptureChanged), 1);
  b.ReleaseCapture();
  EXPECT_EQ(desktop->Capture(), nullptr);
}

TEST_F(WindowTest, FocusMovesWithKillThenSetAndKeysGoToTheFocus) {
  std::vector<std::string> log;
  Probe top("top", nullptr, 0), a("a", nullptr, 0), b("b", nullptr, 0);
  ASSERT_TRUE(MakeTop(top, {0, 0, 300, 100}));
  MakeChild(a, top, 1, {0, 0, 100, 100});
  MakeChild(b, top, 2, {200, 0, 300, 100});
  a.SetFocus();
  b.SetFocus();
  // Each window records exactly one SetFocus or KillFocus per change of focus.
  ASSERT_EQ(a.Count(msg::SetFocus), 1);
  EXPECT_EQ(a.Count(msg::KillFocus), 1);
  EXPECT_EQ(b.Count(msg::SetFocus), 1);
  // SetFocus's wParam carries the handle of the window that lost the focus.
  EXPECT_EQ(b.received.back().wParam, a.Handle());
  desktop->InjectKey({true, 'A', 0, 0});
  desktop->RunUntilIdle();
  // The key goes to b, the window that holds the focus.
  EXPECT_EQ(b.Count(msg::KeyDown), 1);
  b.EnableWindow(false);  // a disabled window loses the focus
  EXPECT_FALSE(b.HasFocus());
}

TEST_F(WindowTest, WorkerSetsTextAndProgressWhileTheUiThreadIsBusy) {
  Probe top("top", nullptr, 0xFFFFFF);
  StaticControl label;
  ProgressBar bar;
  ASSERT_TRUE(MakeTop(top, {0, 0, 400, 100}));
  MakeChild(label, top, 1031, {0, 0, 400, 30}, 0, "Connecting...");
  MakeChild(bar, top, 1027, {0, 50, 202, 60});
  desktop->RunUntilIdle();

  // The user-interface thread does not pump while the worker runs: nothing may wait for it.
  std::atomic<bool> done{false};
  // The worker sets the text and position 101 times from another thread while this thread sleeps
  // without pumping. Neither call may wait for the user-interface thread. The second callable
  // pumps the loop until done is set.
  zeftest::ScopedThread worker(
      [&] {
        for (int i = 0; i <= 100; ++i) {
          label.SetWindowText(std::to_string(i) + ".00 MB of 100.00 MB downloaded");
          // i / 2 rounds down, so the last position is 100 / 2 = 50.
          bar.SendMessage(msg::ProgressSetPos, uint64_t(i / 2));
        }
        EXPECT_EQ(label.GetWindowText(), "100.00 MB of 100.00 MB downloaded");
        EXPECT_EQ(bar.SendMessage(msg::ProgressGetPos), 50);
        done = true;
      },
      // A worker that waits for this thread after all finishes once the loop runs again.
      [&] { desktop->RunUntil([&] { return done.load(); }); });
  // Waits up to 600 x 50 ms, which is 30 seconds, without running the loop.
  for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(50ms);  // busy elsewhere
  ASSERT_TRUE(done.load()) << "the worker waited for the user-interface thread";
  worker.Join();
  // Pumping now applies whatever the worker left pending, so the checks below see the last values.
  desktop->RunUntilIdle();

  // The last values are what shows: the bar is half full, the label reads like a fresh one.
  EXPECT_EQ(Pixel(top, 1 + 99, 55), ProgressBar::kBarColor);
  EXPECT_EQ(Pixel(top, 1 + 101, 55), ProgressBar::kTroughColor);
  // A second window holds a label created with the final text, in its own bitmap at the same
  // client coordinates.
  Probe ref("ref", nullptr, 0xFFFFFF);
  StaticControl fresh;
  MakeTop(ref, {0, 200, 400, 300});
  MakeChild(fresh, ref, 1, {0, 0, 400, 30}, 0, "100.00 MB of 100.00 MB downloaded");
  desktop->RunUntilIdle();
  // Every pixel of the 400 x 30 label area must match the fresh label, so no trace of earlier
  // texts remains.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 400; ++x) ASSERT_EQ(Pixel(top, x, y), Pixel(ref, x, y)) << x << "," << y;
}

// The session thread shows the window (a download nearly done) while the user hides it from the
// window's own thread. The flag between the two is relaxed on purpose: it orders nothing, as
// nothing orders the two threads in the program, so ThreadSanitizer sees both accesses unordered.
TEST_F(WindowTest, AnotherThreadShowsTheWindowWhileTheUiThreadHidesIt) {
  // The session thread spins until hidden is set, then asks to restore the window. That request is
  // carried out by this thread's loop.
  Probe top("top", nullptr, 0);
  ASSERT_TRUE(MakeTop(top, {0, 0, 100, 100}));
  desktop->RunUntilIdle();
  std::atomic<bool> hidden{false};
  std::atomic<bool> asked{false};
  zeftest::ScopedThread session(
      [&] {
        while (!hidden.load(std::memory_order_relaxed)) std::this_thread::yield();
        top.ShowWindow(Show::Restore);
        asked.store(true, std::memory_order_relaxed);
      },
      [&] { hidden.store(true, std::memory_order_relaxed); });
  // Hiding on the window's own thread takes effect at once.
  EXPECT_TRUE(top.ShowWindow(Show::Hide));
  EXPECT_FALSE(top.IsWindowVisible());
  hidden.store(true, std::memory_order_relaxed);
  // The request from the other thread is carried out on this one.
  EXPECT_TRUE(desktop->RunUntil([&] { return top.IsWindowVisible(); }, 30s));
  session.Join();
  EXPECT_TRUE(asked.load());
  // Two ShowWindow messages: the hide and the restore.
  EXPECT_EQ(top.Count(msg::ShowWindow), 2);
}

TEST_F(WindowTest, RegionsClipPaintingAndClicks) {
  Probe top("top", nullptr, 0x0000FF);
  Probe shaped("shaped", nullptr, 0x00FF00);
  ASSERT_TRUE(MakeTop(top, {0, 0, 100, 100}));
  MakeChild(shaped, top, 1, {10, 10, 50, 50});
  Region r;
  // Region rectangles are in the child's own coordinates. {20, 0, 40, 40} becomes parent {30, 10,
  // 50, 50}, and {0, 30, 20, 40} becomes {10, 40, 30, 50}.
  r.Add({20, 0, 40, 40});   // the right half
  r.Add({0, 30, 20, 40});   // and a bottom strip of the left half
  shaped.SetWindowRgn(r);
  desktop->RunUntilIdle();
  // (15, 15) is the child's (5, 5), outside both rectangles. (35, 15) is (25, 5), inside the
  // first. (15, 45) is (5, 35), inside the second.
  EXPECT_EQ(Pixel(top, 15, 15), 0x0000FFu);  // cut away: the parent shows
  EXPECT_EQ(Pixel(top, 35, 15), 0x00FF00u);
  EXPECT_EQ(Pixel(top, 15, 45), 0x00FF00u);
  // A click outside the region goes to the parent beneath it.
  Click({15, 15});
  EXPECT_EQ(shaped.Count(msg::LButtonDown), 0);
  EXPECT_EQ(top.Count(msg::LButtonDown), 1);
  Click({35, 15});
  EXPECT_EQ(shaped.Count(msg::LButtonDown), 1);
}

TEST_F(WindowTest, TimersFireOnTheLoopWithoutPolling) {
  Probe top("top", nullptr, 0);
  ASSERT_TRUE(MakeTop(top, {0, 0, 10, 10}));
  // Timer id 7, with 20 as its interval.
  top.SetTimer(7, 20);
  EXPECT_TRUE(desktop->RunUntil([&] { return top.Count(msg::Timer) >= 2; }, 10s));
  // The Timer message's wParam carries the timer id.
  EXPECT_EQ(top.received.back().wParam, 7u);
  top.KillTimer(7);
  const int fired = top.Count(msg::Timer);
  // With a predicate that is never true, RunUntil runs the full 100 ms and returns false. No timer
  // may fire in that time.
  EXPECT_FALSE(desktop->RunUntil([] { return false; }, 100ms));
  EXPECT_EQ(top.Count(msg::Timer), fired);
}

// A task that posts itself again keeps the queue full for as long as it lives; a bounded run ends
// on time all the same.
TEST_F(WindowTest, ALimitedRunEndsWhileWorkKeepsComing) {
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  bool stop = false;
  bool posting = true;
  // Reposts itself while stop is unset and the 10-second limit has not passed. Otherwise it clears
  // posting and stops.
  std::function<void()> again = [&] {
    if (!stop && std::chrono::steady_clock::now() < giveUp) desktop->PostTask(again);
    else posting = false;
  };
  desktop->PostTask(again);
  // The queue never empties, yet the run still returns false when its 100 ms are up.
  EXPECT_FALSE(desktop->RunUntil([] { return false; }, 100ms));
  EXPECT_TRUE(posting) << "the run went on until the task stopped posting itself";
  stop = true;
  // With stop set, the next run of the task posts nothing, so the loop can go idle.
  desktop->RunUntilIdle();
}

TEST_F(WindowTest, TrayIconsFollowAddChangeDeleteAndPostTheirCallback) {
  Probe top("top", nullptr, 0);
  ASSERT_TRUE(MakeTop(top, {0, 0, 10, 10}));
  // Icon id 1 with callback message User + 101, bound to the top window.
  TrayIconData d{&top, 1, msg::User + 101, nullptr, "Quorvel Downloading..."};
  // Modifying an icon that was never added fails.
  EXPECT_FALSE(NotifyTrayIcon(TrayAction::Modify, d));
  EXPECT_TRUE(NotifyTrayIcon(TrayAction::Add, d));
  EXPECT_FALSE(NotifyTrayIcon(TrayAction::Add, d));  // exists: nothing changes
  std::thread tray([&] {
    TrayIconData m = d;
    m.tip = "Quorvel Downloading...42%";
    // The icon can be modified from a thread other than the one that added it.
    EXPECT_TRUE(NotifyTrayIcon(TrayAction::Modify, m));
  });
  tray.join();
  // Each entry pairs the handle that InjectTrayMouse takes with the icon's current data.
  auto icons = desktop->TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].second.tip, "Quorvel Downloading...42%");
  desktop->InjectTrayMouse(icons[0].first, msg::LButtonDown);
  desktop->RunUntilIdle();
  ASSERT_EQ(top.Count(msg::User + 101), 1);
  // The callback's wParam is the icon id and its lParam the mouse message.
  EXPECT_EQ(top.received.back().wParam, 1u);
  EXPECT_EQ(top.received.back().lParam, int64_t(msg::LButtonDown));
  EXPECT_TRUE(NotifyTrayIcon(TrayAction::Delete, d));
  // A second delete finds nothing and fails.
  EXPECT_FALSE(NotifyTrayIcon(TrayAction::Delete, d));
  EXPECT_TRUE(desktop->TrayIcons().empty());
}

// A label that relays its mouse messages to a tooltip, as a hyperlink does.
class TipLabel : public StaticControl {
 public:
  Tooltip* tip = nullptr;
  bool PreTranslateMessage(Message& m) override {
    // Each message that passes through pre-translation reaches the tooltip before the label's own
    // handling.
    if (tip) tip->RelayEvent(m);
    return StaticControl::PreTranslateMessage(m);
  }
  intptr_t WindowProc(Message& m) override {
    // Answering Client keeps the mouse messages on the label instead of passing the hit test on,
    // as statics do.
    if (m.id == msg::NcHitTest) return hit::Client;
    return StaticControl::WindowProc(m);
  }
};

TEST_F(WindowTest, TooltipShowsAfterTheMouseRestsOnTheTool) {
  Probe top("top", nullptr, 0);
  TipLabel link;
  Tooltip tip;
  ASSERT_TRUE(MakeTop(top, {0, 0, 200, 100}));
  MakeChild(link, top, 1004, {10, 10, 60, 30}, 0, "Download");
  ASSERT_TRUE(tip.Create(top));
  // The tool covers the label's whole client area.
  tip.AddTool(link, 1, link.ClientRect(), "http://download.quorvel.example/Quorvel.exe");
  link.tip = &tip;
  Mouse(MouseInput::Kind::Move, {20, 20});
  // The tooltip appears with no further input, within 10 seconds.
  EXPECT_TRUE(desktop->RunUntil([&] { return !tip.ShownText().empty(); }, 10s));
  EXPECT_EQ(tip.ShownText(), "http://download.quorvel.example/Quorvel.exe");
  // The tooltip's top sits at or below the pointer's screen y of 20.
  EXPECT_GE(tip.ScreenRect().top, 20);
  Mouse(MouseInput::Kind::Press, {20, 20});
  // A press hides the tooltip by the time the queued input has been handled.
  EXPECT_TRUE(tip.ShownText().empty());
}

}  // namespace
}  // namespace platform::ui
