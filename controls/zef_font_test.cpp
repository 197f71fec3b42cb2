/*
 * Checks the bounds of the face table and the family NewZefFont settles on under injected
 * installation checks: both families present, only Arial present, or neither. It also checks that
 * a font built on the real platform reports the cell height it was asked for.
 */
#include "controls/zef_font.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ZefFontTest, FamilyTableAndFallbackOrder) {
  EXPECT_EQ(CZefFont::GetFaceName(1), "Arial");
  EXPECT_EQ(CZefFont::GetFaceName(2), "Microsoft Sans Serif");
  EXPECT_EQ(CZefFont::GetFaceName(7), "Courier New");
  // Any index outside 1 to 7 falls to the default case and gives an empty name.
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

  // Two separate objects, each seeing only Arial, both settle on index 1.
  auto first = CZefFont::NewZefFont(15, arialOnly);
  auto second = CZefFont::NewZefFont(14, arialOnly);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->familyIndex, 1);
  EXPECT_EQ(second->familyIndex, 1);
  EXPECT_EQ(first->Font()->Attributes().face, "Arial");

  // With neither family installed, Create fails and NewZefFont returns null.
  EXPECT_FALSE(CZefFont::NewZefFont(14, none));
}

TEST(ZefFontTest, RealFontHasTheCellHeightAsked) {
  auto font = CZefFont::NewZefFont(21);
  ASSERT_TRUE(font);  // the README's set-up installs the metric-compatible stand-ins
  EXPECT_EQ(font->Font()->CellHeight(), 21);
}

}  // namespace
