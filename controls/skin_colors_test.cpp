/*
 * Tests SkinColors::Read on settings files written into a temporary home. It covers missing files,
 * product 41's table, overrides of a single key, and values that are not plain numbers.
 */
#include "controls/skin_colors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/temp_home.h"

namespace {

class SkinColorsTest : public ::testing::Test {
 protected:
  // Each call overwrites the same CurrentSettings.ini, so a Read sees only the latest text.
  std::string Write(const std::string& text) {
    std::string path = home_.Root() + "/CurrentSettings.ini";
    std::ofstream(path) << text;
    return path;
  }
  ScopedTempHome home_;
};

const std::array<uint32_t, 8> kBlueStrips = {0xF1AB94, 0xE89F88, 0xE39A82, 0xDE937B,
                                             0xDA8E76, 0xD78A72, 0xD4866E, 0xD0826A};

TEST_F(SkinColorsTest, MissingFileGivesTheDefaults) {
  SkinColors c = SkinColors::Read(home_.Root() + "/no/such/CurrentSettings.ini");
  EXPECT_EQ(c.strip, kBlueStrips);
  EXPECT_EQ(c.border, 0x89341Au);
  EXPECT_EQ(c.background, 0xFAB69Fu);
  EXPECT_EQ(c.innerBorder, 0u);
  EXPECT_EQ(c.middleBackground, 0xFFFFFFu);
}

TEST_F(SkinColorsTest, ProductFortyOneMakesStripsTheBackgroundColour) {
  SkinColors c = SkinColors::Read(Write("[Settings]\nPRODUCTNUM=41\n"));
  for (uint32_t s : c.strip) EXPECT_EQ(s, 0xFAB69Fu);
  EXPECT_EQ(c.background, 0xFAB69Fu);
  // Any other number keeps the blue table.
  EXPECT_EQ(SkinColors::Read(Write("[settings]\nproductnum=40\n")).strip, kBlueStrips);
}

TEST_F(SkinColorsTest, SingleStripKeyOverridesOnlyItsShade) {
  SkinColors c = SkinColors::Read(Write("[colorcode]\nStripColor[3]=255\n"));
  std::array<uint32_t, 8> expected = kBlueStrips;
  expected[3] = 0x0000FF;
  EXPECT_EQ(c.strip, expected);
}

TEST_F(SkinColorsTest, EveryKeyIsReadAsADecimalNumber) {
  // The section is written "[ColorCode]" and is still read, so section names match regardless of
  // case.
  SkinColors c = SkinColors::Read(Write(
      "[Settings]\nPRODUCTNUM=41\n[ColorCode]\nStripColor[0]=1\nStripColor[7]=8\nUI_BORDER=8991771\n"
      "BLUEBACKGROUND=16777215\nINNER_UI_BORDER=66\nUI_MIDDLE_BG=0\n"));
  EXPECT_EQ(c.strip[0], 1u);
  // Strip 1 has no key of its own, so it takes product 41's default.
  EXPECT_EQ(c.strip[1], 0xFAB69Fu);  // product 41's default
  EXPECT_EQ(c.strip[7], 8u);
  EXPECT_EQ(c.border, 8991771u);
  EXPECT_EQ(c.background, 0xFFFFFFu);
  EXPECT_EQ(c.innerBorder, 66u);
  EXPECT_EQ(c.middleBackground, 0u);
}

TEST_F(SkinColorsTest, OddValuesAreTakenWithoutRangeChecks) {
  SkinColors c = SkinColors::Read(Write("[colorcode]\nUI_BORDER=-1\nBLUEBACKGROUND=12abc\nUI_MIDDLE_BG=abc\n"));
  EXPECT_EQ(c.border, 0xFFFFFFFFu);  // the 32-bit pattern of -1
  // "12abc" reads as its leading digits, 12.
  EXPECT_EQ(c.background, 12u);
  EXPECT_EQ(c.middleBackground, 0u);  // not a number reads 0, as the profile reader does
}

}  // namespace
