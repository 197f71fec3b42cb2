#pragma once

#include <array>
#include <string>

#include <cstdint>

// The skin's colours (0x00BBGGRR) as the settings file gives them, each key falling back to its default.
struct SkinColors {
  static constexpr int kStripCount = 8;

  // Strip shades, index 0 the lightest and 7 the darkest with the default table.
  std::array<uint32_t, kStripCount> strip{};
  uint32_t border = 0x89341A;
  uint32_t background = 0xFAB69F;
  uint32_t innerBorder = 0;
  uint32_t middleBackground = 0xFFFFFF;

  // The defaults for a product number: 41 makes every strip the background's default colour.
  static std::array<uint32_t, kStripCount> DefaultStrips(int productNumber);
  // Reads section "Settings" key "PRODUCTNUM" and the "colorcode" keys; a missing file or key gives
  // the default. Values are taken as the 32-bit numbers the profile holds, without range checks.
  static SkinColors Read(const std::string& settingsPath);
};
