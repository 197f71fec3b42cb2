/*
 * Tests the skin button inside a dialog built from a template. The dialog binds three
 * CxSkinButtons and records each clicked notification. The tests drive the pointer and keys
 * through the fixture, then check state through the button's getters and messages. They compare
 * the pixels painted in the dialog with pixels of the loaded resource images, so the tests follow
 * whatever the resources contain.
 */
#include "controls/x_skin_button.h"

#include <algorithm>
#include <vector>

#include "controls/ui_test_fixture.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"

using namespace platform::ui;

namespace {

// A dialog with three skin buttons bound to its template: one push button and, after it, a group
// of two radio buttons.
class ButtonDialog : public Dialog {
 public:
  static DialogTemplate Template(uint32_t kind) {
    DialogTemplate t;
    t.cx = 300;
    t.cy = 120;
    t.style = style::Popup | style::Visible;
    // Item 1004 carries Group, which closes the group opened by 1002. A group walk from 1002
    // therefore reaches only 1003 before wrapping.
    t.items = {
        {ControlKind::Button, 1001, 10, 10, 60, 14, style::TabStop | kind, 0, "Pause"},
        {ControlKind::Button, 1002, 10, 40, 60, 14, style::TabStop | style::Group | kind, 0, "A"},
        {ControlKind::Button, 1003, 10, 70, 60, 14, kind, 0, "B"},
        {ControlKind::Button, 1004, 100, 70, 60, 14, style::Group, 0, "Other"},
    };
    return t;
  }
  explicit ButtonDialog(uint32_t kind = style::ButtonPush) : Dialog(Template(kind), nullptr) {}

  CxSkinButton a, b, c;
  std::vector<int> clicks;

 protected:
  // Only the first three items become CxSkinButtons; 1004 stays a plain button.
  void DoDataExchange(DataExchange& dx) override {
    dx.Control(1001, a);
    dx.Control(1002, b);
    dx.Control(1003, c);
  }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    // The skin is applied after the base initialisation, once the controls are attached and their
    // kind is fixed.
    a.SetSkin();
    b.SetSkin();
    c.SetSkin();
    return false;
  }
  bool OnCommand(int id, int code, Window* control) override {
    if (code == notify::ButtonClicked) clicks.push_back(id);
    return Dialog::OnCommand(id, code, control);
  }
};

class SkinButtonTest : public UiTest {
 protected:
  Point Screen(Window& w, int x, int y) { return w.ClientToScreen({x, y}); }
  // A pixel of the button as painted in its dialog.
  Color ButtonPixel(ButtonDialog& d, Window& button, int x, int y) {
    Rect r = button.WindowRectInParent();
    // Button coordinates are offset by the button's place in the dialog before reading the
    // dialog's pixel.
    return Pixel(d, r.left + x, r.top + y);
  }
  static Color ImagePixel(int id, int x, int y) { return LoadBitmapResource(id)->GetPixel(x, y); }
};

TEST_F(SkinButtonTest, ProgramMaskShapesAnd84By21Button) {
  ButtonDialog d;
  ASSERT_TRUE(d.Create());
  const Rect r = d.a.WindowRectInParent();
  EXPECT_EQ(r.Width(), 84);
  EXPECT_EQ(r.Height(), 21);
  ASSERT_TRUE(d.a.WindowRgn());
  const Region& rgn = *d.a.WindowRgn();
  int inside = 0;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 84; ++x) inside += rgn.Contains({x, y});
  // The mask cuts 3, 2 and 1 pixels from each side of the top three rows and the bottom three
  // rows: (3 + 2 + 1) x 2 sides x 2 ends = 24 pixels.
  EXPECT_EQ(inside, 84 * 21 - 24);
  for (int row = 0; row < 3; ++row) {
    const int cut = 3 - row;
    for (int y : {row, 20 - row}) {
      // On row 0, cut is 3: columns 0..2 and 81..83 lie outside, and 3 and 80 lie inside.
      EXPECT_FALSE(rgn.Contains({cut - 1, y}));
      EXPECT_TRUE(rgn.Contains({cut, y}));
      EXPECT_TRUE(rgn.Contains({83 - cut, y}));
      EXPECT_FALSE(rgn.Contains({84 - cut, y}));
    }
  }
}

TEST_F(SkinButtonTest, RegionRunsFromMaskRows) {
  CxSkinButton button;
  Bitmap mask(6, 3);
  Dc(&mask).FillSolidRect({0, 0, 6, 3}, 0xFFFFFF);
  mask.SetPixel(2, 0, 0), mask.SetPixel(3, 0, 0), mask.SetPixel(4, 0, 0), mask.SetPixel(5, 0, 0);  // to the edge
  mask.SetPixel(5, 1, 0x123456);                                                                    // last pixel only
  auto rgn = button.CreateRgnFromBitmap(&mask);  // row 2 all white: nothing
  ASSERT_TRUE(rgn);
  std::vector<Rect> rects = rgn->Rects();
  // Sorting by row keeps the comparison independent of the order the region returns its rects.
  std::sort(rects.begin(), rects.end(), [](const Rect& p, const Rect& q) { return p.top < q.top; });
  EXPECT_EQ(rects, (std::vector<Rect>{{2, 0, 6, 1}, {5, 1, 6, 2}}));
  EXPECT_FALSE(button.CreateRgnFromBitmap(nullptr));
}

TEST_F(SkinButtonTest, PressDragOffAndBackThenReleaseOutsideSendsNoClick) {
  ButtonDialog d;
  ASSERT_TRUE(d.Create());
  const Color normal = ImagePixel(130, 10, 5), pressed = ImagePixel(132, 10, 5);
  ASSERT_NE(normal, pressed);

  Press(Screen(d.a, 10, 5));
  EXPECT_TRUE(d.a.IsPressed());
  EXPECT_EQ(ButtonPixel(d, d.a, 10, 5), pressed);
  MoveTo(Screen(d.a, 200, 5));  // off the button
  // Dragging off the button clears the pushed state, so the normal look returns.
  EXPECT_FALSE(d.a.SendMessage(msg::ButtonGetState) & bst::Pushed);
  EXPECT_NE(ButtonPixel(d, d.a, 10, 5), pressed);
  MoveTo(Screen(d.a, 12, 6));  // back on it
  EXPECT_TRUE(d.a.SendMessage(msg::ButtonGetState) & bst::Pushed);
  EXPECT_EQ(ButtonPixel(d, d.a, 10, 5), pressed);
  MoveTo(Screen(d.a, 200, 5));
  // A release off the button sends no click but still ends the press.
  Release(Screen(d.a, 200, 5));
  EXPECT_FALSE(d.a.IsPressed());
  EXPECT_TRUE(d.clicks.empty());
}

TEST_F(SkinButtonTest, SingleClickDrawsPressedThenFocusAndNotifiesOnce) {
  ButtonDialog d;
  ASSERT_TRUE(d.Create());
  MoveTo(Screen(d.a, 20, 10));
  EXPECT_TRUE(d.a.IsHovering());
  Press(Screen(d.a, 20, 10));
  EXPECT_FALSE(d.a.IsHovering());  // a press ends hovering
  EXPECT_EQ(ButtonPixel(d, d.a, 10, 5), ImagePixel(132, 10, 5));
  Release(Screen(d.a, 20, 10));
  EXPECT_EQ(d.clicks, std::vector<int>{1001});
  EXPECT_TRUE(d.a.HasFocus());
  // After a click the button has focus, so it draws the focus image.
  EXPECT_EQ(ButtonPixel(d, d.a, 1, 10), ImagePixel(131, 1, 10));  // the focus image's ring
  MoveTo(Screen(d.a, 21, 10));
  EXPECT_TRUE(d.a.IsHovering());
  // The hover image comes from the same resource as the pressed one, so hovering again shows the
  // pressed pixels.
  EXPECT_EQ(ButtonPixel(d, d.a, 10, 5), ImagePixel(132, 10, 5));
}

TEST_F(SkinButtonTest, CaptionShiftsOnePixelWhilePressed) {
  ButtonDialog d;
  ASSERT_TRUE(d.Create());
  d.a.SetWindowText("I");
  // The box around the caption's light pixels (hover and pressed captions are white on dark blue).
  auto captionBox = [&] {
    // The box starts inverted so that any light pixel found replaces it. A left edge still at 1000
    // means no caption was found.
    Rect box{1000, 1000, -1, -1};
    for (int y = 2; y < 19; ++y)
      for (int x = 2; x < 82; ++x)
        if (RedOf(ButtonPixel(d, d.a, x, y)) > 200) {
          box.left = std::min(box.left, x), box.top = std::min(box.top, y);
          box.right = std::max(box.right, x), box.bottom = std::max(box.bottom, y);
        }
    return box;
  };
  MoveTo(Screen(d.a, 20, 10));  // hover: white caption, not shifted
  Rect hover = captionBox();
  Press(Screen(d.a, 20, 10));
  Rect pressed = captionBox();
  ASSERT_LT(hover.left, 1000);
  // Hover and pressed use the same image and white caption, so the one-pixel shift is the only
  // difference.
  EXPECT_EQ(pressed.left, hover.left + 1);
  EXPECT_EQ(pressed.top, hover.top + 1);
  Release(Screen(d.a, 20, 10));
}

TEST_F(SkinButtonTest, DoubleClickActsAsASecondPress) {
  ButtonDialog d;
  ASSERT_TRUE(d.Create());
  Press(Screen(d.a, 20, 10));
  Release(Screen(d.a, 20, 10));
  Press(Screen(d.a, 20, 10));  // soon after: a double click
  EXPECT_TRUE(d.a.IsPressed());
  EXPECT_EQ(ButtonPixel(d, d.a, 10, 5), ImagePixel(132, 10, 5));
  Release(Screen(d.a, 20, 10));
  EXPECT_EQ(d.clicks, (std::vector<int>{1001, 1001}));
}

TEST_F(SkinButtonTest, PushButtonKeepsNoCheck) {
  ButtonDialog d;
  ASSERT_TRUE(d.Create());
  EXPECT_EQ(d.a.GetKind(), CxSkinButton::kPush);
  d.a.SendMessage(msg::ButtonSetCheck, 1);
  EXPECT_EQ(d.a.SendMessage(msg::ButtonGetCheck), 0);
}

TEST_F(SkinButtonTest, CheckingARadioUnchecksTheRestOfItsGroupAfterwards) {
  ButtonDialog d(style::ButtonAutoRadio);
  ASSERT_TRUE(d.Create());
  ASSERT_EQ(d.b.GetKind(), CxSkinButton::kRadio);
  d.c.SendMessage(msg::ButtonSetCheck, 1);
  desktop_->RunUntilIdle();
  d.b.SendMessage(msg::ButtonSetCheck, 1);
  // The uncheck is posted, so the other radio reads checked until the queue runs.
  EXPECT_EQ(d.c.SendMessage(msg::ButtonGetCheck), 1);  // posted, not yet handled
  desktop_->RunUntilIdle();
  EXPECT_EQ(d.b.SendMessage(msg::ButtonGetCheck), 1);
  EXPECT_EQ(d.c.SendMessage(msg::ButtonGetCheck), 0);
  // A click on the unchecked radio checks it.
  Press(Screen(d.c, 20, 10));
  Release(Screen(d.c, 20, 10));
  EXPECT_EQ(d.c.SendMessage(msg::ButtonGetCheck), 1);
  EXPECT_EQ(d.b.SendMessage(msg::ButtonGetCheck), 0);
}

TEST_F(SkinButtonTest, CheckBoxTogglesOnReleaseAndSpace) {
  ButtonDialog d(style::ButtonAutoCheckBox);
  ASSERT_TRUE(d.Create());
  ASSERT_EQ(d.a.GetKind(), CxSkinButton::kCheckBox);
  Press(Screen(d.a, 20, 10));
  Release(Screen(d.a, 20, 10));
  EXPECT_EQ(d.a.SendMessage(msg::ButtonGetCheck), 1);
  EXPECT_EQ(ButtonPixel(d, d.a, 10, 5), ImagePixel(132, 10, 5));  // checked draws pressed
  d.a.SetFocus();
  Key(vk::Space);
  EXPECT_EQ(d.a.SendMessage(msg::ButtonGetCheck), 0);
  // Releases the key so no key stays down after the test.
  Key(vk::Space, false);
}

TEST_F(SkinButtonTest, DisabledShowsTheNormalImageWithGreyCaption) {
  ButtonDialog d;
  ASSERT_TRUE(d.Create());
  d.a.SetWindowText("WWWW");
  d.a.EnableWindow(false);
  // A disabled button shows the normal image rather than the face colour.
  EXPECT_EQ(ButtonPixel(d, d.a, 10, 3), ImagePixel(130, 10, 3));
  bool grey = false;
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 84; ++x) grey |= ButtonPixel(d, d.a, x, y) == GetSysColor(SysColor::GrayText);
  // The grey pass of the caption is drawn last, so grey pixels must appear somewhere on the
  // button.
  EXPECT_TRUE(grey);
}

}  // namespace
