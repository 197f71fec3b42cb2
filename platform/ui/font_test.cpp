/*
 * Checks how family lookups go through fontconfig aliases and how Font::Create turns heights,
 * widths and unknown faces into a font, measuring drawn text through a Dc on a one-pixel Bitmap.
 */
#include "platform/ui/font.h"

#include <gtest/gtest.h>

#include "platform/ui/bitmap.h"
#include "platform/ui/dc.h"

namespace platform::ui {
namespace {

TEST(FontTest, FamiliesCountAsInstalledDirectlyOrThroughMetricAliases) {
  EXPECT_TRUE(IsFontFamilyInstalled("Liberation Sans"));
  EXPECT_TRUE(IsFontFamilyInstalled("liberation sans"));
  EXPECT_TRUE(IsFontFamilyInstalled("Arial"));  // Liberation Sans stands in for it
  EXPECT_FALSE(IsFontFamilyInstalled("No Such Family Zef"));
  EXPECT_FALSE(IsFontFamilyInstalled(""));
}

TEST(FontTest, HeightsWidthsAndSubstitution) {
  auto em = Font::Create({"Arial", -14, 0, 700});
  ASSERT_TRUE(em);
  EXPECT_EQ(em->Family(), "Arial");
  EXPECT_DOUBLE_EQ(em->PixelSize(), 14);
  // A positive height asks for the cell height, and ascent plus descent is taller than the em, so
  // the em size must come out below 21.
  auto cell = Font::Create({"Arial", 21, 0, 700});
  EXPECT_EQ(cell->CellHeight(), 21);
  EXPECT_LT(cell->PixelSize(), 21);
  // An unknown face must still yield a font, and the test expects its family to read Arial.
  auto missing = Font::Create({"No Such Family Zef", -14});
  EXPECT_EQ(missing->Family(), "Arial");
  auto narrow = Font::Create({"Arial", -14, 4, 400});
  auto natural = Font::Create({"Arial", -14, 0, 400});
  // Ten wide glyphs make the scaled width differ by clearly more than rounding.
  Bitmap b(1, 1);
  Dc dc(&b);
  dc.SelectFont(narrow);
  const int narrowWidth = dc.GetTextExtent("mmmmmmmmmm").cx;
  dc.SelectFont(natural);
  const int naturalWidth = dc.GetTextExtent("mmmmmmmmmm").cx;
  EXPECT_LT(narrowWidth, naturalWidth);
  EXPECT_TRUE(Font::Create({"Arial", -14, 0, 400, false, true})->Attributes().underline);
}

}  // namespace
}  // namespace platform::ui
