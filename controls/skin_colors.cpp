/*
 * Builds the skin colours from a settings file through the profile reader, each key falling back
 * to a default. The product number picks the default strip table. Then each strip and the four
 * other colours are read from the "colorcode" section, with the current value as fallback.
 */
#include "controls/skin_colors.h"

#include <cstdio>

#include "platform/profile/profile.h"

namespace {

constexpr char kColorSection[] = "colorcode";
constexpr int kUniformProduct = 41;
constexpr uint32_t kUniformStrip = 0xFAB69F;

uint32_t ReadColor(const std::string& path, const char* key, uint32_t fallback) {
  // The fallback goes in as a signed 32-bit value and the result comes back as its bit pattern, so
  // -1 reads as 0xFFFFFFFF.
  return uint32_t(uint32_t(platform::profile::ReadInt(path, kColorSection, key, int32_t(fallback))));
}

}  // namespace

std::array<uint32_t, SkinColors::kStripCount> SkinColors::DefaultStrips(int productNumber) {
  // Product 41 fills all eight strips with the background's default colour; any other number,
  // including the missing-key default 0, gets the graded table.
  if (productNumber == kUniformProduct) {
    std::array<uint32_t, kStripCount> uniform;
    uniform.fill(kUniformStrip);
    return uniform;
  }
  return {0xF1AB94, 0xE89F88, 0xE39A82, 0xDE937B, 0xDA8E76, 0xD78A72, 0xD4866E, 0xD0826A};
}

SkinColors SkinColors::Read(const std::string& settingsPath) {
  SkinColors c;
  int product = platform::profile::ReadInt(settingsPath, "Settings", "PRODUCTNUM", 0);
  std::array<uint32_t, kStripCount> defaults = DefaultStrips(product);
  for (int i = 0; i < kStripCount; ++i) {
    char key[32];
    // Keys run from "StripColor[0]" to "StripColor[7]".
    std::snprintf(key, sizeof key, "StripColor[%d]", i);
    c.strip[size_t(i)] = ReadColor(settingsPath, key, defaults[size_t(i)]);
  }
  c.border = ReadColor(settingsPath, "UI_BORDER", c.border);
  c.background = ReadColor(settingsPath, "BLUEBACKGROUND", c.background);
  c.innerBorder = ReadColor(settingsPath, "INNER_UI_BORDER", c.innerBorder);
  c.middleBackground = ReadColor(settingsPath, "UI_MIDDLE_BG", c.middleBackground);
  return c;
}
