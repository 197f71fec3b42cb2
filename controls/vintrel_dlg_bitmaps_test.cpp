#include "controls/vintrel_dlg_bitmaps.h"

#include <fstream>

#include "controls/ui_test_fixture.h"
#include "platform/ui/static_control.h"
#include "tests/temp_home.h"

using namespace platform::ui;

namespace {

class SkinPainterTest : public UiTest {
 protected:
  // Paints the background of a w x h window with the given settings file contents (none: no file).
  Bitmap Paint(int w, int h, const char* settings = nullptr) {
    std::string path = home_.Root() + "/CurrentSettings.ini";
    if (settings) std::ofstream(path) << settings;
    Window owner;
    MakeTop(owner, w, h);
    CVintrelDlgBitmaps skin(owner, 1011, 1012, path);
    Bitmap out(w, h);
    Dc dc(&out);
    skin.DoGradientFill(dc);
    return out;
  }
  ScopedTempHome home_;
};

constexpr Color kStrips[8] = {0xF1AB94, 0xE89F88, 0xE39A82, 0xDE937B, 0xDA8E76, 0xD78A72, 0xD4866E, 0xD0826A};
constexpr Color kBorder = 0x89341A;
constexpr Color kBack = 0xFAB69F;

TEST_F(SkinPainterTest, DefaultSkinOnA100By50ClientArea) {
  Bitmap b = Paint(100, 50);
  const int midY = 20, midX = 50;
  // Columns along a middle row: border, left strip darkest outside, body, right strip, border, margin.
  EXPECT_EQ(b.GetPixel(0, midY), kBorder);
  for (int x = 1; x <= 8; ++x) EXPECT_EQ(b.GetPixel(x, midY), kStrips[8 - x]) << x;
  EXPECT_EQ(b.GetPixel(9, midY), kBack);
  EXPECT_EQ(b.GetPixel(87, midY), kBack);
  for (int x = 88; x <= 95; ++x) EXPECT_EQ(b.GetPixel(x, midY), kStrips[x - 88]) << x;
  EXPECT_EQ(b.GetPixel(96, midY), kBorder);
  for (int x = 97; x <= 99; ++x) EXPECT_EQ(b.GetPixel(x, midY), kBack) << x;
  // Rows along a middle column.
  EXPECT_EQ(b.GetPixel(midX, 0), kBorder);
  for (int y = 1; y <= 8; ++y) EXPECT_EQ(b.GetPixel(midX, y), kStrips[8 - y]) << y;
  EXPECT_EQ(b.GetPixel(midX, 37), kBack);
  for (int y = 38; y <= 45; ++y) EXPECT_EQ(b.GetPixel(midX, y), kStrips[y - 38]) << y;
  EXPECT_EQ(b.GetPixel(midX, 46), kBorder);
  for (int y = 47; y <= 49; ++y) EXPECT_EQ(b.GetPixel(midX, y), kBack) << y;
  // Horizontal strips and the top border cross the right margin; the bottom-right corner stays body.
  EXPECT_EQ(b.GetPixel(99, 1), kStrips[7]);
  EXPECT_EQ(b.GetPixel(99, 0), kBorder);
  EXPECT_EQ(b.GetPixel(99, 46), kBorder);
  EXPECT_EQ(b.GetPixel(99, 49), kBack);
  // Where strips cross, the later horizontal strip wins.
  EXPECT_EQ(b.GetPixel(1, 8), kStrips[0]);
}

TEST_F(SkinPainterTest, ProductFortyOneShowsOnlyTheBorderLines) {
  Bitmap b = Paint(100, 50, "[Settings]\nPRODUCTNUM=41\n");
  for (int x : {1, 5, 8, 9, 88, 95, 97}) EXPECT_EQ(b.GetPixel(x, 20), kBack) << x;
  for (int y : {1, 8, 38, 45}) EXPECT_EQ(b.GetPixel(50, y), kBack) << y;
  EXPECT_EQ(b.GetPixel(0, 20), kBorder);
  EXPECT_EQ(b.GetPixel(96, 20), kBorder);
}

TEST_F(SkinPainterTest, OneStripKeyRecoloursItsFourLines) {
  Bitmap b = Paint(100, 50, "[colorcode]\nStripColor[3]=255\nUI_BORDER=65280\n");
  const Color red = 0x0000FF;
  EXPECT_EQ(b.GetPixel(5, 20), red);   // left strip: column 1 takes shade 7, so shade 3 is column 5
  EXPECT_EQ(b.GetPixel(91, 20), red);  // W - 9
  EXPECT_EQ(b.GetPixel(50, 5), red);
  EXPECT_EQ(b.GetPixel(50, 41), red);  // H - 9
  EXPECT_EQ(b.GetPixel(4, 20), kStrips[4]);
  EXPECT_EQ(b.GetPixel(0, 20), 0x00FF00u);
}

class TitleBarTest : public UiTest {
 protected:
  void SetUp() override {
    MakeTop(owner_, 500, 100);
    MakeChild(owner_, left_, 1011, Rect::FromSize(5, 5, 23, 18));
    MakeChild(owner_, middle_, 1012, Rect::FromSize(40, 5, 3, 18));
    MakeChild(owner_, right_, 1018, Rect::FromSize(300, 9, 4, 18));
  }
  Window owner_;
  StaticControl left_, middle_, right_;
};

TEST_F(TitleBarTest, PiecesFitAWidthOf500) {
  CVintrelDlgBitmaps skin(owner_, 1011, 1012, "/nonexistent/CurrentSettings.ini");
  skin.OnSize();
  EXPECT_EQ(left_.WindowRectInParent(), Rect::FromSize(0, 0, 23, 18));
  EXPECT_EQ(right_.WindowRectInParent(), Rect::FromSize(493, 0, 4, 18));
  EXPECT_EQ(middle_.WindowRectInParent(), Rect::FromSize(22, 0, 472, 18));  // columns 22 to 493
  // Calling again changes nothing: it reads only the current sizes.
  skin.OnSize();
  EXPECT_EQ(middle_.WindowRectInParent(), Rect::FromSize(22, 0, 472, 18));
}

TEST_F(TitleBarTest, MissingPiecesAreSkipped) {
  right_.DestroyWindow();
  CVintrelDlgBitmaps skin(owner_, 1011, 1012, "/nonexistent/CurrentSettings.ini");
  skin.OnSize();
  EXPECT_EQ(left_.WindowRectInParent(), Rect::FromSize(0, 0, 23, 18));
  EXPECT_EQ(middle_.WindowRectInParent(), Rect::FromSize(22, 0, 500 - 23 - 3 + 2, 18));
  CVintrelDlgBitmaps noMiddle(owner_, 1011, 4242, "/nonexistent/CurrentSettings.ini");
  noMiddle.OnSize();
  EXPECT_EQ(left_.WindowRectInParent(), Rect::FromSize(0, 0, 23, 18));
}

}  // namespace
