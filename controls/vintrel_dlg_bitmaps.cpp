/*
 * Paints a borderless dialog's skin and places its title-bar pieces. Construct first sets the
 * default strip shades, then reads the title font and the colours inside a guard, so a failed read
 * still leaves usable strip shades. DoGradientFill fills the owner's client area and adds the
 * border lines and four eight-line strips, each through drawVerticalStrip or drawHorizontalStrip.
 * OnSize reads the current sizes of the left cap, the right cap and the middle piece and moves
 * them. It only reads sizes, so calling it twice gives the same layout.
 */
#include "controls/vintrel_dlg_bitmaps.h"

#include "controls/exception_guard.h"
#include "support/product_info.h"

using namespace platform::ui;

namespace {
constexpr int kStripLines = 8;
constexpr int kRightMargin = 3;
}  // namespace

CVintrelDlgBitmaps::CVintrelDlgBitmaps(Window& owner, int leftCapId, int middleId)
    : owner_(owner), leftCapId_(leftCapId), middleId_(middleId) {
  Construct(nullptr);
}

CVintrelDlgBitmaps::CVintrelDlgBitmaps(Window& owner, int leftCapId, int middleId, const std::string& settingsPath)
    : owner_(owner), leftCapId_(leftCapId), middleId_(middleId) {
  Construct(&settingsPath);
}

void CVintrelDlgBitmaps::Construct(const std::string* settingsPath) {
  // Set outside the guard so the strips have colours even when font creation or the settings read
  // throws.
  colors_.strip = SkinColors::DefaultStrips(0);
  RunGuarded("CVintrelDlgBitmaps::CVintrelDlgBitmaps", [&] {
    FontAttributes attributes;
    attributes.face = "Microsoft Sans Serif";
    attributes.height = -14;
    attributes.width = 6;
    attributes.weight = 700;
    titleFont_ = Font::Create(attributes);
    colors_ = SkinColors::Read(settingsPath ? *settingsPath : CProductInfo().GetSettingsFilePath());
  });
}

void CVintrelDlgBitmaps::drawVerticalStrip(Dc& dc, int first, int last, int height, bool flag) {
  RunGuarded("CVintrelDlgBitmaps::drawVerticalStrip", [&] {
    // The loop draws at most eight lines and stops early if first passes last. Each call here
    // spans exactly eight lines.
    for (int i = 0; i < kStripLines && first + i <= last; ++i) {
      int x = first + i;
      // With flag clear, index 7 - i is used, so column first gets shade 7. On the left strip,
      // column 1 takes shade 7 and column 8 takes shade 0.
      dc.FillSolidRect({x, 0, x + 1, height}, colors_.strip[size_t(flag ? i : kStripLines - 1 - i)]);
    }
  });
}

void CVintrelDlgBitmaps::drawHorizontalStrip(Dc& dc, int first, int width, int last, bool flag) {
  RunGuarded("CVintrelDlgBitmaps::drawHorizontalStrip", [&] {
    for (int i = 0; i < kStripLines && first + i <= last; ++i) {
      int y = first + i;
      // The top strip passes true, so row 1 takes shade 7. The bottom strip passes false, so row h
      // - 12 takes shade 0.
      dc.FillSolidRect({0, y, width, y + 1}, colors_.strip[size_t(flag ? kStripLines - 1 - i : i)]);
    }
  });
}

void CVintrelDlgBitmaps::DoGradientFill(Dc& dc) {
  RunGuarded("CVintrelDlgBitmaps::DoGradientFill", [&] {
    Rect c = owner_.ClientRect();
    const int w = c.Width(), h = c.Height();
    // Order matters: the horizontal strips paint after the vertical ones and win where they cross.
    // The top border is painted last over everything. For w = 100, the right strip covers columns
    // 88..95, the border is at 96, and 97..99 stay background.
    dc.FillSolidRect({0, 0, w, h}, colors_.background);
    dc.FillSolidRect({0, 0, 1, h}, colors_.border);
    dc.FillSolidRect({w - 4, 0, w - 3, h}, colors_.border);
    drawVerticalStrip(dc, 1, 8, h, false);
    drawVerticalStrip(dc, w - 12, w - 5, h, true);
    drawHorizontalStrip(dc, 1, w, 8, true);
    drawHorizontalStrip(dc, h - 12, w, h - 5, false);
    dc.FillSolidRect({0, h - 4, w, h - 3}, colors_.border);
    dc.FillSolidRect({0, 0, w, 1}, colors_.border);
  });
}

void CVintrelDlgBitmaps::OnSize() {
  RunGuarded("CVintrelDlgBitmaps::OnSize", [&] {
    const Rect c = owner_.ClientRect();
    Window* left = owner_.ChildById(leftCapId_);
    Window* right = owner_.ChildById(rightCapId_);
    Window* middle = owner_.ChildById(middleId_);

    // Without a left cap the middle piece starts at the left edge with its own height.
    int lw = 1;
    // Without a left cap, lw = 1, so the middle piece starts at x = 0.
    int lh = middle ? middle->ClientRect().Height() : 0;
    if (left) {
      lw = left->ClientRect().Width();
      lh = left->ClientRect().Height();
      left->MoveWindow(0, 0, lw, lh, true);
    }
    int rw = 0;
    if (right) {
      Rect r = right->WindowRectInParent();
      rw = r.Width();
      // The right cap is placed 3 pixels in from the right edge, at the client top, keeping its
      // own size.
      right->MoveWindow(c.right - rw - kRightMargin, c.top, rw, r.Height(), true);
    }
    // The middle piece overlaps each cap by one pixel. For width 500, lw = 23 and rw = 4: it
    // starts at x = 22 and is 500 - 23 - 4 - 3 + 2 = 472 wide, covering columns 22..493. The right
    // cap sits at 493.
    if (middle) middle->MoveWindow(lw - 1, 0, c.right - lw - rw - kRightMargin + 2, lh, true);
  });
}
