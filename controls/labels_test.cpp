#include "controls/color_static.h"
#include "controls/transparent_static.h"

#include <cstdlib>

#include "controls/ui_test_fixture.h"

using namespace platform::ui;

namespace {

// True when some pixel of the area is within a small distance of the colour (text is anti-aliased).

class LabelTest : public UiTest {
 protected:
  // True when a pixel of the area is close to the colour (text edges are anti-aliased).
  bool Near(Window& top, Rect area, Color c) {
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        Color p = Pixel(top, x, y);
        if (std::abs(RedOf(p) - RedOf(c)) + std::abs(GreenOf(p) - GreenOf(c)) + std::abs(BlueOf(p) - BlueOf(c)) < 60)
          return true;
      }
    return false;
  }
};

TEST_F(LabelTest, UnconfiguredColourLabelIsBlackOnButtonFace) {
  Window top;
  MakeTop(top, 120, 40);
  CColorStatic label;
  MakeChild(top, label, 1031, Rect::FromSize(0, 0, 120, 40), 0, "WWW");
  EXPECT_EQ(Pixel(top, 110, 30), GetSysColor(SysColor::ButtonFace));
  EXPECT_TRUE(Near(top, {0, 0, 30, 30}, 0));
  label.SetBkColor();
  label.SetTextColor(0x89341A);
  EXPECT_EQ(Pixel(top, 110, 30), 0xFFFFFFu);
  EXPECT_TRUE(Near(top, {0, 0, 30, 30}, 0x89341A));
  EXPECT_FALSE(Near(top, {0, 0, 30, 30}, 0));
}

TEST(TransparentStaticTest, StyleBitsGiveTheTextFormat) {
  struct Case {
    uint32_t style, format;
  } cases[] = {
      {style::StaticLeft, dt::WordBreak},
      {style::StaticLeftNoWordWrap | style::StaticNoPrefix, dt::NoPrefix},
      {style::StaticCenter | style::StaticCenterImage, dt::Center | dt::VCenter | dt::SingleLine},
      {style::StaticRight, dt::Right | dt::WordBreak},
      {style::StaticEndEllipsis, dt::Left},
  };
  for (const Case& c : cases) EXPECT_EQ(CTransparentStatic::TextFormat(c.style), c.format) << c.style;
}

TEST_F(LabelTest, TransparentLabelDrawsOnlyItsText) {
  Window top;
  MakeTop(top, 100, 30);
  // A parent that paints itself green shows through around the characters.
  class Green : public Window {
   public:
    intptr_t WindowProc(Message& m) override {
      if (m.id == msg::Paint && m.dc) {
        m.dc->FillSolidRect(ClientRect(), 0x00FF00);
        return 0;
      }
      return Window::WindowProc(m);
    }
  } green;
  MakeChild(top, green, 5, Rect::FromSize(0, 0, 100, 30));
  CTransparentStatic label;
  MakeChild(green, label, 1014, Rect::FromSize(0, 0, 100, 30),
            style::StaticLeftNoWordWrap | style::StaticNoPrefix, "W&W");
  EXPECT_EQ(Pixel(top, 90, 25), 0x00FF00u);
  EXPECT_TRUE(Near(top, {0, 0, 30, 20}, 0));
}

}  // namespace
