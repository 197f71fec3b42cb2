/*
 * Tests Dialog over a headless desktop with a 1000 x 700 work area. They cover dialog-unit
 * conversion, ending a modal run from another thread, member binding and data exchange, the
 * Escape, Enter and Tab rules, placement over an owner or the work area, and group navigation.
 * Most tests inject keys before calling DoModal. The keys wait in the desktop's queue and are
 * routed once the modal loop runs after initialisation, so each sequence starts from the first
 * focused control.
 */
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/ui/button.h"
#include "platform/ui/desktop.h"
#include "platform/ui/headless_backend.h"
#include "platform/ui/progress_bar.h"
#include "platform/ui/static_control.h"

namespace platform::ui {
namespace {

using namespace std::chrono_literals;

// 200 x 100 dialog units, which is 300 x 163 pixels. The child order matters: the static comes
// first, then Pause (the only Group, default push), Cancel (command 2), a disabled Off and a
// progress bar with no tab stop.
DialogTemplate TestTemplate(bool visible) {
  DialogTemplate t;
  t.cx = 200;
  t.cy = 100;
  t.style = style::Popup | (visible ? style::Visible : 0);
  t.title = "Test";
  t.items = {
      {ControlKind::Static, 1014, 10, 10, 100, 10, style::StaticLeftNoWordWrap | style::StaticNoPrefix, 0, "placeholder"},
      {ControlKind::Button, 1001, 10, 60, 50, 14, style::TabStop | style::Group | style::ButtonDefPush, 0, "Pause"},
      {ControlKind::Button, 2, 70, 60, 50, 14, style::TabStop, 0, "Cancel"},
      {ControlKind::Button, 3, 130, 60, 50, 14, style::TabStop | style::Disabled, 0, "Off"},
      {ControlKind::ProgressBar, 1027, 10, 40, 180, 8, 0, 0, ""},
  };
  return t;
}

// A member control bound through data exchange.
class BoundButton : public Button {
 public:
  int attached = 0;

 protected:
  // Counts how often the member gets a window, so a test can check that binding happens once.
  void OnCreated() override { ++attached; }
};

class TestDialog : public Dialog {
 public:
  explicit TestDialog(const DialogTemplate& t, Window* parent = nullptr) : Dialog(t, parent) {}
  std::string messageText = "Are you sure to cancel download ?";
  BoundButton pause;
  std::vector<int> commands;
  std::function<void(TestDialog&)> onInit;

 protected:
  void DoDataExchange(DataExchange& dx) override {
    dx.Control(1001, pause);
    dx.Text(1014, messageText);
  }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    if (onInit) onInit(*this);
    return true;
  }
  bool OnCommand(int id, int code, Window* control) override {
    commands.push_back(id);
    return Dialog::OnCommand(id, code, control);
  }
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop = MakeHeadlessDesktop({0, 0, 1000, 700}); }
  // Each press is a down and an up event with no top-level, so it goes to the focused window of
  // the foreground window.
  void Key(int vk, uint32_t modifiers = 0) {
    desktop->InjectKey({true, vk, 0, modifiers});
    desktop->InjectKey({false, vk, 0, modifiers});
  }
  std::unique_ptr<Desktop> desktop;
};

TEST(DialogUnitsTest, ConvertWithFixedBaseUnits) {
  // 376 units across is 376 * 6 / 4 = 564 pixels; 218 units down is 218 * 13 / 8 = 354.25, rounded
  // to 354.
  EXPECT_EQ(DialogUnitsToPixels(0, 0, 376, 218), (Rect{0, 0, 564, 354}));
  EXPECT_EQ(DialogUnitsToPixels(0, 0, 265, 104), (Rect{0, 0, 398, 169}));
  // Halves round up: 23 * 6 / 4 = 34.5 becomes 35, while 18 * 13 / 8 = 29.25 becomes 29.
  EXPECT_EQ(DialogUnitsToPixels(0, 0, 23, 18), (Rect{0, 0, 35, 29}));  // the title bar's left cap
  EXPECT_EQ(DialogUnitsToPixels(232, 186, 50, 14), (Rect{348, 302, 423, 325}));
}

TEST_F(DialogTest, ModalRunEndsFromACommandPostedByAnotherThread) {
  TestDialog dlg(TestTemplate(false));
  std::atomic<Window*> created{nullptr};
  dlg.onInit = [&](TestDialog& d) { created = &d; };
  // The driver waits for OnInitDialog and then posts Cancel from its own thread; the post has to
  // wake the modal loop while it waits idle.
  std::thread driver([&] {
    while (!created) std::this_thread::sleep_for(5ms);
    created.load()->PostMessage(msg::Command, MakeWParam(cmd::Cancel, 0));
  });
  EXPECT_EQ(dlg.DoModal(), cmd::Cancel);
  driver.join();
  EXPECT_FALSE(dlg.IsCreated());
}

TEST_F(DialogTest, InitialisationBindsMembersAndExchangesData) {
  TestDialog dlg(TestTemplate(true));
  dlg.onInit = [&](TestDialog& d) {
    EXPECT_EQ(d.pause.attached, 1);
    EXPECT_EQ(d.GetDlgItem(1001), &d.pause);
    EXPECT_EQ(d.pause.GetWindowText(), "Pause");
    // Pause sits at (10, 60) with size 50 x 14 dialog units: left 15, top 97.5 rounded to 98, 75
    // wide and 22.75 rounded to 23 tall.
    EXPECT_EQ(d.pause.WindowRectInParent(), (Rect{15, 98, 90, 121}));
    EXPECT_EQ(d.GetDlgItem(1014)->GetWindowText(), "Are you sure to cancel download ?");
    d.GetDlgItem(1014)->SetWindowText("changed");
    d.SendMessage(msg::Command, MakeWParam(cmd::Ok, 0));  // OK saves data back
  };
  EXPECT_EQ(dlg.DoModal(), cmd::Ok);
  EXPECT_EQ(dlg.messageText, "changed");
  // Destroying the dialog also took the bound member's window, while the member object itself
  // still exists.
  EXPECT_FALSE(dlg.pause.IsCreated());
}

TEST_F(DialogTest, KeyboardRules) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> keys;
    int result;
    std::vector<int> commands;
  };
  // The focus starts on Pause, the first tab stop. Enter sends 1001, which nothing handles, so
  // Escape is still needed to end. In the last case Tab goes to Cancel, skips Off and the bar and
  // wraps to Pause; Space clicks it (1001), Shift+Tab goes back to Cancel and Space ends with 2.
  const std::vector<Case> cases = {
      {{{vk::Escape, 0}}, cmd::Cancel, {2}},
      // Enter: the focused push button (Pause, the first tab stop)...
      {{{vk::Return, 0}, {vk::Escape, 0}}, cmd::Cancel, {1001, 2}},
      // ...Tab to Cancel, then Enter is Cancel's command.
      {{{vk::Tab, 0}, {vk::Return, 0}}, cmd::Cancel, {2}},
      // Tab skips the disabled button and wraps; Shift+Tab goes back.
      {{{vk::Tab, 0}, {vk::Tab, 0}, {vk::Space, 0}, {vk::Tab, mk::Shift}, {vk::Space, 0}}, cmd::Cancel, {1001, 2}},
  };
  for (const Case& c : cases) {
    TestDialog dlg(TestTemplate(false));
    for (auto [k, mods] : c.keys) Key(k, mods);
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(dlg.commands, c.commands);
  }
}

// With Pause and Cancel no longer tab stops and Off disabled, initialisation focuses nothing. The
// first block focuses the static, so Enter falls through to the default push button. The second
// removes the default-push type, so Enter becomes command 1 and OK ends the run.
TEST_F(DialogTest, EnterWithoutAFocusedPushButtonUsesTheDefaultButtonElseOk) {
  DialogTemplate t = TestTemplate(false);
  t.items[1].style &= ~style::TabStop;
  t.items[2].style &= ~style::TabStop;
  {
    TestDialog dlg(t);
    dlg.onInit = [](TestDialog& d) { d.GetDlgItem(1014)->SetFocus(); };
    Key(vk::Return);
    Key(vk::Escape);
    dlg.DoModal();
    EXPECT_EQ(dlg.commands, (std::vector<int>{1001, 2}));
  }
  t.items[1].style &= ~style::ButtonDefPush;
  TestDialog dlg(t);
  Key(vk::Return);
  EXPECT_EQ(dlg.DoModal(), cmd::Ok);
}

// Records where it was shown, then closes itself.
class PlacedDialog : public TestDialog {
 public:
  PlacedDialog(const DialogTemplate& t, Window* parent) : TestDialog(t, parent) {
    // Posting defers the check until DoModal has shown the dialog and entered its loop.
    onInit = [](TestDialog& d) { d.PostMessage(kShown); };
  }
  static constexpr MessageId kShown = msg::User + 1;
  Rect shownAt;
  bool ownerEnabledWhileShown = true;
  intptr_t WindowProc(Message& m) override {
    if (m.id == kShown) {
      shownAt = ScreenRect();
      ownerEnabledWhileShown = Owner() && Owner()->IsWindowEnabled();
      EndDialog(cmd::Cancel);
      return 0;
    }
    return TestDialog::WindowProc(m);
  }
};

TEST_F(DialogTest, VisibleTemplateStaysTopLeftHiddenOneIsCentredOverOwnerOrWorkArea) {
  TestDialog main(TestTemplate(true));
  ASSERT_TRUE(main.Create());
  EXPECT_EQ(main.ScreenRect(), (Rect{0, 0, 300, 163}));
  main.MoveWindow(100, 100, 400, 300);

  PlacedDialog box(TestTemplate(false), &main);
  box.DoModal();
  // Centred over the owner at (100, 100) sized 400 x 300: x = 100 + (400 - 300) / 2 and y = 100 +
  // (300 - 163) / 2.
  EXPECT_EQ(box.shownAt, (Rect{150, 168, 450, 331}));
  EXPECT_FALSE(box.ownerEnabledWhileShown);
  EXPECT_TRUE(main.IsWindowEnabled());

  PlacedDialog alone(TestTemplate(false), nullptr);
  alone.DoModal();
  // Without an owner the work area is used: (1000 - 300) / 2 = 350 and (700 - 163) / 2 = 268.
  EXPECT_EQ(alone.shownAt, (Rect{350, 268, 650, 431}));
}

TEST_F(DialogTest, GroupItemsWrapInsideTheirGroup) {
  DialogTemplate t = TestTemplate(true);
  // Off is enabled here so that it takes part in group stepping.
  t.items[3].style &= ~style::Disabled;
  TestDialog dlg(t);
  ASSERT_TRUE(dlg.Create());
  Window* pause = dlg.GetDlgItem(1001);
  Window* cancel = dlg.GetDlgItem(2);
  Window* off = dlg.GetDlgItem(3);
  Window* bar = dlg.GetDlgItem(1027);
  EXPECT_EQ(dlg.GetNextDlgGroupItem(pause), cancel);
  // The group runs from Pause to the last child, so stepping wraps from the bar to Pause and,
  // backwards, from Pause to the bar; the static before Pause is outside the group.
  EXPECT_EQ(dlg.GetNextDlgGroupItem(off), bar);
  EXPECT_EQ(dlg.GetNextDlgGroupItem(bar), pause);
  EXPECT_EQ(dlg.GetNextDlgGroupItem(pause, true), bar);
}

}  // namespace
}  // namespace platform::ui
