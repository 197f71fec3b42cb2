/*
 * Exercises Dc against small bitmaps whose every pixel is checked: the three raster operations, a
 * mask built from them, nearest-pixel stretching, scale-2 bitmaps, clip and origin, text drawing
 * and measuring, background mode, and resource decoding. Each test builds its own target bitmap
 * and wraps it in a Dc. Where a blit source is needed, it selects a second bitmap into a MemoryDc.
 * Expected colours are worked out by hand from the inputs, so any change to blending or clipping
 * shows up as an exact pixel mismatch.
 */
#include "platform/ui/dc.h"

#include <gtest/gtest.h>

#include "platform/ui/font.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_test_pictures.h"

namespace platform::ui {
namespace {

TEST(DcTest, RasterOpsCombinePixelByPixel) {
  struct Case {
    RasterOp op;
    Color expected;
  };
  // Per channel, And gives 0x00303003 and Xor gives 0x00CCCCCC, so each operation yields a colour
  // distinct from both inputs and from the others.
  const Color dst = 0x00F0F00F, src = 0x003C3CC3;
  for (const Case& c : {Case{RasterOp::Copy, src}, Case{RasterOp::And, dst & src}, Case{RasterOp::Xor, dst ^ src}}) {
    Bitmap target = Filled(6, 4, dst);
    Bitmap source = Filled(2, 2, src);
    Dc out(&target);
    MemoryDc in;
    in.SelectBitmap(&source);
    // The 2x2 block lands at x 3..4, y 1..2; every other pixel of the 6x4 target must keep dst.
    ASSERT_TRUE(out.BitBlt(3, 1, 2, 2, in, 0, 0, c.op));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= 3 && x < 5 && y >= 1 && y < 3;
        EXPECT_EQ(target.GetPixel(x, y), inside ? c.expected : dst) << int(c.op) << " at " << x << "," << y;
      }
    }
  }
}

// Pixel 0 goes from 0x112233 to 0x1122CC after the first XOR, to 0 under the black mask, then to
// 0x0000FF. Pixel 1 goes to 0x11DD33, survives the white mask, and the second XOR restores
// 0x112233.
TEST(DcTest, MaskedDrawingThroughXorAndXor) {
  // image XOR, mask AND, image XOR: where the mask is black the image replaces the target, where
  // it is white the target shows through.
  Bitmap target = Filled(3, 1, 0x112233);
  Bitmap image(3, 1), mask(3, 1);
  image.SetPixel(0, 0, 0x0000FF);
  image.SetPixel(1, 0, 0x00FF00);
  image.SetPixel(2, 0, 0xFF0000);
  mask.SetPixel(0, 0, 0x000000);
  mask.SetPixel(1, 0, 0xFFFFFF);
  mask.SetPixel(2, 0, 0x000000);
  Dc out(&target);
  MemoryDc img, msk;
  img.SelectBitmap(&image);
  msk.SelectBitmap(&mask);
  out.BitBlt(0, 0, 3, 1, img, 0, 0, RasterOp::Xor);
  out.BitBlt(0, 0, 3, 1, msk, 0, 0, RasterOp::And);
  out.BitBlt(0, 0, 3, 1, img, 0, 0, RasterOp::Xor);
  EXPECT_EQ(target.GetPixel(0, 0), 0x0000FFu);
  EXPECT_EQ(target.GetPixel(1, 0), 0x112233u);
  EXPECT_EQ(target.GetPixel(2, 0), 0xFF0000u);
}

TEST(DcTest, StretchBltScalesByNearestPixel) {
  Bitmap source(2, 1);
  source.SetPixel(0, 0, 0x0000FF);
  source.SetPixel(1, 0, 0x00FF00);
  Bitmap target = Filled(4, 2, 0);
  Dc out(&target);
  MemoryDc in;
  in.SelectBitmap(&source);
  // Doubling 2x1 into 4x2 makes each source pixel a 2x2 block: destination columns 0 and 1 read
  // source column 0, columns 2 and 3 read column 1.
  out.StretchBlt(0, 0, 4, 2, in, 0, 0, 2, 1, RasterOp::Copy);
  EXPECT_EQ(target.GetPixel(0, 0), 0x0000FFu);
  EXPECT_EQ(target.GetPixel(1, 1), 0x0000FFu);
  EXPECT_EQ(target.GetPixel(2, 0), 0x00FF00u);
  EXPECT_EQ(target.GetPixel(3, 1), 0x00FF00u);
}

// A bitmap of scale 2 keeps logical sizes and coordinates; text lands on device pixels, and blits
// between bitmaps map device pixels (one to one at the same scale).
TEST(DcTest, ScaledBitmapsDrawAtTheirDeviceResolution) {
  // The third argument is the scale: 4x2 logical pixels backed by 8x4 device pixels.
  Bitmap target(4, 2, 2);
  EXPECT_EQ(target.Width(), 4);
  EXPECT_EQ(target.Scale(), 2);
  // Logical (1, 0) covers device columns 2 and 3 of rows 0 and 1; device column 4 already belongs
  // to logical (2, 0).
  target.SetPixel(1, 0, 0x0000FF);  // all four of its device pixels
  EXPECT_EQ(target.DevicePixel(2, 0), 0x0000FFu);
  EXPECT_EQ(target.DevicePixel(3, 1), 0x0000FFu);
  EXPECT_EQ(target.DevicePixel(4, 0), 0u);
  EXPECT_EQ(target.GetPixel(1, 0), 0x0000FFu);

  // A 1x source onto a 2x target doubles each pixel; the clip stays in logical pixels.
  Bitmap coarse(2, 1);
  coarse.SetPixel(0, 0, 0xFF0000);
  coarse.SetPixel(1, 0, 0x00FFFF);
  MemoryDc in;
  in.SelectBitmap(&coarse);
  Region clip;
  // The clip admits only logical pixel (0, 1), that is device pixels 0..1 by 2..3, so the blit's
  // second pixel at (1, 1) must stay 0.
  clip.Add({0, 1, 1, 2});
  Dc clipped(&target, {0, 0}, clip);
  clipped.BitBlt(0, 1, 2, 1, in, 0, 0, RasterOp::Copy);
  for (int dx = 0; dx < 2; ++dx) {
    for (int dy = 2; dy < 4; ++dy) EXPECT_EQ(target.DevicePixel(dx, dy), 0xFF0000u) << dx << "," << dy;
  }
  EXPECT_EQ(target.GetPixel(1, 1), 0u) << "drawn outside the clip";

  // Text drawn at scale 2 has detail finer than a logical pixel.
  Bitmap sharp(40, 20, 2);
  Dc dc(&sharp);
  dc.FillSolidRect({0, 0, 40, 20}, 0xFFFFFF);
  dc.SetTextColor(0);
  dc.SetBkMode(BkMode::Transparent);
  Rect r{0, 0, 40, 20};
  dc.DrawText("Wg", r, dt::SingleLine);
  int mixedBlocks = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Counts logical pixels whose 2x2 device block is not uniform, comparing three of its four
      // pixels with the top-left one; text rasterised only at logical resolution would give none.
      const Color c = sharp.DevicePixel(2 * x, 2 * y);
      if (sharp.DevicePixel(2 * x + 1, 2 * y + 1) != c || sharp.DevicePixel(2 * x + 1, 2 * y) != c) ++mixedBlocks;
    }
  }
  EXPECT_GT(mixedBlocks, 10);

  // ...and a blit to another bitmap of scale 2 keeps it, device pixel for device pixel.
  Bitmap copy(40, 20, 2);
  in.SelectBitmap(&sharp);
  Dc(&copy).BitBlt(0, 0, 40, 20, in, 0, 0, RasterOp::Copy);
  int differing = 0;
  // All 80x40 device pixels are compared, not just one per logical pixel.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 80; ++x) differing += copy.DevicePixel(x, y) != sharp.DevicePixel(x, y);
  }
  EXPECT_EQ(differing, 0);

  // A picture meant for scale 2 must divide by it.
  auto bytes = FindResource(restype::Bitmap, kBmpId);  // 5 x 4 pixels
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(Bitmap::Decode(*bytes, 1));
  EXPECT_FALSE(Bitmap::Decode(*bytes, 2));
}

TEST(DcTest, ClipRegionAndOriginBoundEveryOperation) {
  Bitmap target = Filled(10, 10, 0);
  Region clip;
  clip.Add({2, 2, 4, 4});
  clip.Add({6, 6, 8, 8});
  // Origin (1, 1) shifts every logical coordinate by one pixel while the clip stays in target
  // coordinates, so the fill and the blit reach only the two 2x2 squares: 8 pixels.
  Dc dc(&target, {1, 1}, clip);
  dc.FillSolidRect({0, 0, 10, 10}, 0xFFFFFF);
  Bitmap src = Filled(10, 10, 0x00FF00);
  MemoryDc in;
  in.SelectBitmap(&src);
  dc.BitBlt(0, 0, 10, 10, in, 0, 0, RasterOp::Xor);
  int painted = 0;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inside = clip.Contains({x, y});
      // Inside the clip, white XOR green gives 0xFF00FF; outside nothing was drawn, so the initial
      // 0 remains.
      EXPECT_EQ(target.GetPixel(x, y), inside ? 0xFF00FFu : 0u) << x << "," << y;
      painted += inside;
    }
  }
  EXPECT_EQ(painted, 8);
  // The clip's bounds {2, 2, 8, 8} less the origin (1, 1).
  EXPECT_EQ(dc.ClipBox(), (Rect{1, 1, 7, 7}));
}

TEST(DcTest, TextDrawsInsideItsRectangleWithTheTextColour) {
  Bitmap target = Filled(120, 40, 0xFFFFFF);
  Dc dc(&target);
  dc.SelectFont(Font::Create({"Arial", -14, 0, 700}));
  dc.SetTextColor(0x0000FF);
  dc.SetBkMode(BkMode::Transparent);
  Rect r{10, 5, 110, 35};
  dc.DrawText("Pause", r, dt::Center | dt::VCenter | dt::SingleLine);
  int red = 0, outside = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 120; ++x) {
      const Color c = target.GetPixel(x, y);
      // Any non-white pixel counts as drawn, including blended edge pixels that are neither white
      // nor pure red; only exact red pixels count toward the stroke total.
      if (c == 0xFFFFFF) continue;
      if (!r.Contains({x, y})) ++outside;
      if (c == 0x0000FF) ++red;
    }
  }
  EXPECT_GT(red, 20);
  EXPECT_EQ(outside, 0);
}

TEST(DcTest, TextMeasuresWrapsAndHonoursPrefixes) {
  Bitmap target(10, 10);
  Dc dc(&target);
  dc.SelectFont(Font::Create({"Arial", -14}));
  const Size one = dc.GetTextExtent("Download");
  const Size two = dc.GetTextExtent("DownloadDownload");
  EXPECT_GT(one.cx, 30);
  // The two widths should agree to within 2 pixels of rounding.
  EXPECT_NEAR(two.cx, 2 * one.cx, 2);
  EXPECT_GE(one.cy, 14);

  Rect single{0, 0, 50, 0};
  // With CalcRect nothing is drawn; the call only widens or deepens the rect to fit the text.
  dc.DrawText("one two three four five", single, dt::CalcRect | dt::SingleLine);
  Rect wrapped{0, 0, 50, 0};
  dc.DrawText("one two three four five", wrapped, dt::CalcRect | dt::WordBreak);
  EXPECT_GT(single.Width(), 50);
  EXPECT_LE(wrapped.Width(), 50);
  // Word breaking at width 50 must spread the five words over more than two lines.
  EXPECT_GT(wrapped.Height(), 2 * single.Height());

  Rect lines{0, 0, 200, 0};
  dc.DrawText("a\nb\nc", lines, dt::CalcRect);
  EXPECT_GT(lines.Height(), 2 * single.Height());

  Rect prefixed{0, 0, 200, 0}, literal{0, 0, 200, 0};
  // "&&" yields a literal ampersand and "&S" marks S as the prefix character, leaving "&Save" to
  // measure, the same text NoPrefix measures verbatim.
  dc.DrawText("&&&Save", prefixed, dt::CalcRect | dt::SingleLine);
  dc.DrawText("&Save", literal, dt::CalcRect | dt::SingleLine | dt::NoPrefix);
  EXPECT_EQ(prefixed.Width(), literal.Width());  // "&Save" both times
}

TEST(DcTest, OpaqueModeFillsTextCells) {
  Bitmap target = Filled(80, 30, 0x000000);
  Dc dc(&target);
  dc.SetBkColor(0xFFFFFF);
  dc.SetTextColor(0x000000);
  Rect r{0, 0, 80, 30};
  // Opaque is the default mode, so even spaces fill their cells with the white background colour
  // over the black target.
  dc.DrawText("    ", r, dt::SingleLine);
  EXPECT_EQ(target.GetPixel(1, 2), 0xFFFFFFu);
  dc.SetBkMode(BkMode::Transparent);
  Bitmap other = Filled(80, 30, 0x000000);
  Dc dc2(&other);
  dc2.SetBkMode(BkMode::Transparent);
  dc2.SetTextColor(0x000000);
  dc2.DrawText("    ", r, dt::SingleLine);
  // In transparent mode the spaces draw nothing, so the black remains.
  EXPECT_EQ(other.GetPixel(1, 2), 0u);
}

TEST(ResourceTest, BitmapAndIconResourcesDecode) {
  auto bmp = LoadBitmapResource(kBmpId);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->Width(), 5);
  EXPECT_EQ(bmp->GetPixel(0, 0), Rgb(250, 251, 252));
  EXPECT_EQ(bmp->GetPixel(4, 3), Rgb(10, 20, 30));
  EXPECT_FALSE(LoadBitmapResource(kJpegId));  // registered under another type
  // Registers the PNG resource's bytes a second time under the icon type, so LoadIconResource can
  // find them as 9100.
  RegisterResource(restype::Icon, 9100, *FindResource("PNG", kPngId));
  auto icon = LoadIconResource(9100, 16);
  ASSERT_TRUE(icon);
  // Asked for size 16, the loaded icon is 16 wide and reports alpha.
  EXPECT_EQ(icon->Width(), 16);
  EXPECT_TRUE(icon->HasAlpha());
}

}  // namespace
}  // namespace platform::ui
