/*
 * Checks the skinned message box from outside: DrawFrame alone on a bitmap, then whole boxes shown
 * modeless from a settings path that does not exist and answered by clicks or the Escape key. The
 * tests read which buttons and link are visible, their texts, the caption colour, the box's pixels
 * at the panel and frame edges, and yesPressed after each way of closing.
 */
#include "controls/message_box_2d.h"

#include "controls/ui_test_fixture.h"

using namespace platform::ui;

namespace {

// The colours are repeated here so the test checks DrawFrame's output against fixed values.
constexpr Color kFrameBorder = 0xBD5D3E, kFrameFill = 0xFAB69F;

TEST(DrawFrameTest, TwoPixelBorderAroundTheBodyExceptTheLastCorner) {
  Bitmap b(20, 10);
  Dc dc(&b);
  dc.FillSolidRect({0, 0, 20, 10}, 0x123456);
  DrawFrame(dc, 0, 0, 19, 9);
  // Columns 0, 1, 18 and 19 are border from row 0 to 8; row 9 is only reached by the bottom rows.
  for (int y = 0; y <= 8; ++y) {
    for (int x : {0, 1, 18, 19}) EXPECT_EQ(b.GetPixel(x, y), kFrameBorder) << x << "," << y;
  }
  for (int x = 0; x <= 18; ++x) {
    for (int y : {0, 1, 8, 9}) EXPECT_EQ(b.GetPixel(x, y), kFrameBorder) << x << "," << y;
  }
  EXPECT_EQ(b.GetPixel(5, 5), kFrameFill);
  EXPECT_EQ(b.GetPixel(19, 9), 0x123456u);  // the bottom-right pixel is not painted
}

class MessageBoxTest : public UiTest {
 protected:
  // Shows the box modeless; the caller presses buttons or keys.
  void Show(CMessageBox2D& box) {
    ASSERT_TRUE(box.Create());
    box.ShowWindow(Show::Show);
    // Running until idle lets the dialog initialise and paint before any check.
    desktop_->RunUntilIdle();
  }
  void Click(Window& w) {
    // Clicks go to the centre of the control, in screen coordinates.
    Point p = w.ClientToScreen({w.ClientRect().Width() / 2, w.ClientRect().Height() / 2});
    MoveTo(p);
    Press(p);
    Release(p);
  }
  std::string settings_ = "/nonexistent/CurrentSettings.ini";
};

TEST_F(MessageBoxTest, TwoButtonFormAnswersYes) {
  CMessageBox2D box(nullptr, settings_);
  box.messageText = "Are you sure to cancel download ?";
  Show(box);
  EXPECT_TRUE(box.YesButton().IsWindowVisible());
  EXPECT_TRUE(box.NoButton().IsWindowVisible());
  EXPECT_EQ(box.YesButton().GetWindowText(), "Yes");
  EXPECT_EQ(box.NoButton().GetWindowText(), "No");
  EXPECT_FALSE(box.Link().IsWindowVisible());
  EXPECT_EQ(box.GetWindowText(), "Quorvel Download Manager");
  EXPECT_EQ(box.Caption().GetWindowText(), "Quorvel Download Manager");
  EXPECT_EQ(box.Caption().TextColor(), 0x8C3410u);
  EXPECT_EQ(box.GetDlgItem(1014)->GetWindowText(), "Are you sure to cancel download ?");
  Click(box.YesButton());
  EXPECT_TRUE(box.Ended());
  EXPECT_TRUE(box.yesPressed);
}

TEST_F(MessageBoxTest, NoAndEscapeAnswerNo) {
  {
    CMessageBox2D box(nullptr, settings_);
    Show(box);
    Click(box.NoButton());
    EXPECT_TRUE(box.Ended());
    EXPECT_FALSE(box.yesPressed);
  }
  {
    CMessageBox2D box(nullptr, settings_);
    Show(box);
    box.SetForegroundWindow();
    // Escape is pressed and released; the box ends without Yes.
    Key(vk::Escape);
    Key(vk::Escape, false);
    EXPECT_TRUE(box.Ended());
    EXPECT_FALSE(box.yesPressed);
  }
}

TEST_F(MessageBoxTest, SingleButtonFormShowsOkInTheNoPlace) {
  CMessageBox2D box(nullptr, settings_);
  box.singleButton = true;
  box.messageText = "Zef Download Manager is already running";
  Show(box);
  EXPECT_FALSE(box.YesButton().IsWindowVisible());
  EXPECT_TRUE(box.NoButton().IsWindowVisible());
  EXPECT_EQ(box.NoButton().GetWindowText(), "OK");
  // OK sits where No sits in the two-button form, 186 dialog units from the left.
  EXPECT_EQ(box.NoButton().WindowRectInParent().left, DialogUnitsToPixelsX(186));
  Click(box.NoButton());
  EXPECT_TRUE(box.Ended());
  EXPECT_FALSE(box.yesPressed);
}

TEST_F(MessageBoxTest, LinkShowsItsTextWhenSet) {
  CMessageBox2D box(nullptr, settings_);
  box.SetLink("Download", "http://download.quorvel.example/Quorvel.exe");
  Show(box);
  EXPECT_TRUE(box.Link().IsWindowVisible());
  EXPECT_EQ(box.Link().GetWindowText(), "Download");
  EXPECT_EQ(box.Link().URL(), "http://download.quorvel.example/Quorvel.exe");
}

TEST_F(MessageBoxTest, PaintsFramePanelAndTitleBar) {
  CMessageBox2D box(nullptr, settings_);
  box.messageText = "line one\nline two";
  Show(box);
  const Rect c = box.ClientRect();
  const int w = c.Width(), h = c.Height();
  // The client width follows the template's 265 dialog units.
  EXPECT_EQ(w, DialogUnitsToPixelsX(265));
  EXPECT_EQ(Pixel(box, 0, h / 2), kFrameBorder);
  EXPECT_EQ(Pixel(box, w - 1, h / 2), kFrameBorder);
  // Column 16 is still frame body; the white panel starts at column 17 and reaches row h - 16.
  EXPECT_EQ(Pixel(box, 16, h - 20), kFrameFill);  // 17 columns of frame and body at the left
  EXPECT_EQ(Pixel(box, 17, h - 16), 0xFFFFFFu);
  EXPECT_EQ(Pixel(box, w - 17, 43), 0xFFFFFFu);
  // Column w - 17 is the panel's last; w - 16 is body again.
  EXPECT_EQ(Pixel(box, w - 16, 60), kFrameFill);
  EXPECT_EQ(Pixel(box, 30, h - 15), kFrameFill);
  // The title bar's right cap sits 3 pixels from the right edge.
  Window* right = box.GetDlgItem(1018);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->WindowRectInParent().right, w - 3);
  // The middle title piece starts one pixel before the left cap's width ends, so the two overlap
  // by one pixel.
  EXPECT_EQ(box.GetDlgItem(1015)->WindowRectInParent().left, box.GetDlgItem(1012)->ClientRect().Width() - 1);
}

TEST_F(MessageBoxTest, AnyPointOfTheSurfaceDragsTheBox) {
  CMessageBox2D box(nullptr, settings_);
  Show(box);
  Message hitTest(msg::NcHitTest);
  // The hit test is sent straight to WindowProc with no point, since any point of a box that is
  // not maximised answers caption.
  EXPECT_EQ(box.WindowProc(hitTest), hit::Caption);
}

}  // namespace
