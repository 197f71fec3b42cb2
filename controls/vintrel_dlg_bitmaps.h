#pragma once

#include <memory>
#include <string>

#include "controls/skin_colors.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

// The skin of a borderless dialog: colours from the settings file, the bold title font, the shaded
// background with its border lines, and the layout of the three title-bar pieces.
class CVintrelDlgBitmaps {
 public:
  static constexpr int kRightCapId = 1018;

  // Reads the colours from the settings file that CProductInfo names.
  CVintrelDlgBitmaps(platform::ui::Window& owner, int leftCapId, int middleId);
  // Reads the colours from the given settings file.
  CVintrelDlgBitmaps(platform::ui::Window& owner, int leftCapId, int middleId, const std::string& settingsPath);
  CVintrelDlgBitmaps(const CVintrelDlgBitmaps&) = delete;
  CVintrelDlgBitmaps& operator=(const CVintrelDlgBitmaps&) = delete;

  // The title font for the owner's title text control.
  const std::shared_ptr<const platform::ui::Font>& TitleFont() const { return titleFont_; }
  const SkinColors& Colors() const { return colors_; }

  // Paints the owner's whole client area: fill, border lines and the four shaded strips.
  void DoGradientFill(platform::ui::Dc& dc);
  // Places the title-bar pieces for the owner's current client width.
  void OnSize();

  // One-pixel columns first..last (at most eight), full height; flag set: shades 0, 1, 2...
  void drawVerticalStrip(platform::ui::Dc& dc, int first, int last, int height, bool flag);
  // One-pixel rows first..last (at most eight), full width; flag set: shades 7, 6, 5...
  void drawHorizontalStrip(platform::ui::Dc& dc, int first, int width, int last, bool flag);

 private:
  void Construct(const std::string* settingsPath);

  std::shared_ptr<const platform::ui::Font> titleFont_;
  SkinColors colors_;
  platform::ui::Window& owner_;
  int leftCapId_;
  int middleId_;
  int rightCapId_ = kRightCapId;
};
