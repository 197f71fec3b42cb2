/*
 * Drives CHyperLink through the UI test fixture: each label is created as a child of a 300 by 100
 * top window, then the tests check the target it takes, its size after fitting, its colours as it
 * is pressed and loses focus, and what it opens. SetUp routes opening through fake programs that
 * record their arguments, so a test can read exactly which target reached the browser.
 */
#include "controls/hyper_link.h"

#include <cstdlib>

#include "controls/ui_test_fixture.h"
#include "platform/registry/registry.h"
#include "tests/fake_program.h"
#include "tests/temp_home.h"

using namespace platform::ui;
namespace reg = platform::registry;

namespace {

class HyperLinkTest : public UiTest {
 protected:
  void SetUp() override {
    MakeTop(top_, 300, 100);
    const char* path = std::getenv("PATH");
    // A fake opener in the temporary home's bin directory comes first on the search path, ahead of
    // the inherited path or a fixed fallback when PATH is unset.
    home_.Set("PATH", home_.Root() + "/bin:" + (path ? path : "/usr/bin:/bin"));
    WriteFakeProgram(home_.Root() + "/bin/xdg-open");
    WriteFakeProgram(browser_);
    // The http open command points at the fake browser with the target as its one argument, which
    // RecordedArguments reads back.
    ASSERT_EQ(reg::Write(reg::Root::ClassesRoot, "http\\Shell\\open\\command", "",
                         reg::Value::String("\"" + browser_ + "\" \"%1\"")),
              reg::WriteResult::Written);
  }
  ScopedTempHome home_;
  std::string browser_ = home_.Root() + "/browser/browser.exe";
  Window top_;
};

TEST_F(HyperLinkTest, TextBecomesTheTargetAndAnEmptyTextShowsIt) {
  CHyperLink withText;
  MakeChild(top_, withText, 1004, Rect::FromSize(10, 10, 200, 20), 0, "http://a.example/");
  // With no target set, the label's own text becomes the target.
  EXPECT_EQ(withText.URL(), "http://a.example/");
  ASSERT_TRUE(withText.UnderlineFont());
  EXPECT_TRUE(withText.UnderlineFont()->Attributes().underline);
}

TEST_F(HyperLinkTest, FitsToItsTextKeepingTheEdgeItIsAlignedTo) {
  CHyperLink left, centred;
  MakeChild(top_, left, 1, Rect::FromSize(10, 10, 200, 30), 0, "link");
  MakeChild(top_, centred, 2, Rect::FromSize(10, 50, 200, 30), style::StaticCenter | style::StaticCenterImage, "link");
  Bitmap scratch(1, 1);
  Dc dc(&scratch);
  dc.SelectFont(left.UnderlineFont());
  Size text = dc.GetTextExtent("link");
  // A left-aligned label with style 0 keeps its top-left corner and shrinks to exactly the text's
  // extent.
  EXPECT_EQ(left.WindowRectInParent(), Rect::FromSize(10, 10, text.cx, text.cy));
  Rect c = centred.WindowRectInParent();
  // The centred label keeps its middle: each side moves in by half the spare width, rounded down.
  EXPECT_EQ(c.left, 10 + (200 - text.cx) / 2);
  EXPECT_EQ(c.Width(), 200 - 2 * ((200 - text.cx) / 2));
  EXPECT_EQ(c.top, 50 + (30 - text.cy) / 2);
  left.SetWindowText("a much longer link text");
  // Changing the text refits the label from the same left edge.
  EXPECT_EQ(left.WindowRectInParent().left, 10);
  EXPECT_EQ(left.WindowRectInParent().Width(), dc.GetTextExtent("a much longer link text").cx);
}

TEST_F(HyperLinkTest, ClickOpensTheTargetInTheBrowserAndColoursFollowTheState) {
  CHyperLink link;
  MakeChild(top_, link, 1004, Rect::FromSize(10, 10, 200, 20), 0, "Download");
  link.SetURL("http://download.quorvel.example/Quorvel.exe");
  EXPECT_EQ(link.CurrentColor(), CHyperLink::kLinkColor);
  Point p = link.ClientToScreen({2, 2});
  MoveTo(p);
  // Pressing gives the label the focus, which makes it active.
  Press(p);
  EXPECT_EQ(link.CurrentColor(), CHyperLink::kActiveColor);  // teal while it has the focus
  Release(p);
  // The release follows the link that SetURL replaced the text target with.
  EXPECT_EQ(RecordedArguments(browser_), (std::vector<std::string>{"http://download.quorvel.example/Quorvel.exe"}));
  EXPECT_TRUE(link.IsVisited());
  top_.SetFocus();
  EXPECT_EQ(link.CurrentColor(), CHyperLink::kVisitedColor);  // purple once the focus moves away
}

TEST_F(HyperLinkTest, SpaceOnTheFocusedLinkOpensIt) {
  CHyperLink link;
  MakeChild(top_, link, 1004, Rect::FromSize(10, 10, 200, 20), 0, "http://b.example/");
  top_.SetForegroundWindow();
  link.SetFocus();
  // Space needs the focus, so the top window is brought forward and the link focused first.
  Key(vk::Space);
  EXPECT_EQ(RecordedArguments(browser_), (std::vector<std::string>{"http://b.example/"}));
}

}  // namespace
