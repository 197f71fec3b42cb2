#include "controls/color_static.h"
#include "controls/transparent_static.h"
#include "controls/zef_font.h"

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

TEST(ZefFontTest, FamilyTableAndFallbackOrder) {
  EXPECT_EQ(CZefFont::GetFaceName(1), "Arial");
  EXPECT_EQ(CZefFont::GetFaceName(2), "Microsoft Sans Serif");
  EXPECT_EQ(CZefFont::GetFaceName(7), "Courier New");
  EXPECT_EQ(CZefFont::GetFaceName(0), "");
  EXPECT_EQ(CZefFont::GetFaceName(8), "");

  auto both = [](const std::string&) { return true; };
  auto arialOnly = [](const std::string& f) { return f == "Arial"; };
  auto none = [](const std::string&) { return false; };

  auto preferred = CZefFont::NewZefFont(21, both);
  ASSERT_TRUE(preferred);
  EXPECT_EQ(preferred->familyIndex, 2);
  EXPECT_EQ(preferred->Font()->Attributes().face, "Microsoft Sans Serif");
  EXPECT_EQ(preferred->Font()->Attributes().height, 21);
  EXPECT_EQ(preferred->Font()->Attributes().weight, 700);

  auto first = CZefFont::NewZefFont(15, arialOnly);
  auto second = CZefFont::NewZefFont(14, arialOnly);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->familyIndex, 1);
  EXPECT_EQ(second->familyIndex, 1);
  EXPECT_EQ(first->Font()->Attributes().face, "Arial");

  EXPECT_FALSE(CZefFont::NewZefFont(14, none));
}

TEST(ZefFontTest, RealFontHasTheCellHeightAsked) {
  auto font = CZefFont::NewZefFont(21);
  ASSERT_TRUE(font);  // the README's set-up installs the metric-compatible stand-ins
  EXPECT_EQ(font->Font()->CellHeight(), 21);
}

}  // namespace
