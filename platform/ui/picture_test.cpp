/*
 * Checks pictures decoded from registered resources: their pixel sizes, the HIMETRIC round trip,
 * and that lookups and decodes fail on a missing id or bad bytes. It also checks where a stretched
 * picture lands and how a half-transparent one blends.
 */
#include "platform/ui/picture.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/ui/resources.h"
#include "platform/ui/ui_test_pictures.h"

namespace platform::ui {
namespace {

TEST(PictureTest, DecodesEmbeddedPicturesOfEveryFormat) {
  struct Case {
    std::string_view type;
    int id;
    int w, h;
  };
  for (const Case& c : {Case{"GIF", kJpegId, 46, 46}, Case{"GIF", kGifId, 4, 3}, Case{"PNG", kPngId, 3, 2},
                        Case{restype::Bitmap, kBmpId, 5, 4}}) {
    auto bytes = FindResource(c.type, c.id);
    ASSERT_TRUE(bytes) << c.id;
    auto pic = Picture::Decode(*bytes);
    ASSERT_TRUE(pic) << c.id;
    EXPECT_EQ(pic->Width(), c.w);
    EXPECT_EQ(pic->Height(), c.h);
    // Converting to HIMETRIC and back must give the pixel count again, e.g. 46 px gives 1217,
    // which gives 46.
    EXPECT_EQ(Picture::HimetricToPixels(pic->HimetricWidth()), c.w);
  }
  // 46 × 2540 / 96 = 1217.08.
  EXPECT_EQ(Picture::Decode(*FindResource("GIF", kJpegId))->HimetricWidth(), 1217);  // 46 px at 96 dpi
  EXPECT_FALSE(FindResource("GIF", 12345));
  // These bytes start like a picture but hold nothing more, so decoding must fail.
  const uint8_t junk[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  EXPECT_FALSE(Picture::Decode(junk));
  EXPECT_FALSE(Picture::Decode({}));
}

TEST(PictureTest, RendersScaledAndBlendsAlpha) {
  auto jpeg = Picture::Decode(*FindResource("GIF", kJpegId));
  Bitmap target = Filled(100, 100, 0);
  Dc dc(&target);
  ASSERT_TRUE(jpeg->Render(dc, 10, 10, 80, 80));
  const Color mid = target.GetPixel(50, 50);
  EXPECT_NEAR(RedOf(mid), 200, 6);
  EXPECT_NEAR(GreenOf(mid), 30, 6);
  // The picture covers pixels 10 to 89 on each axis, so (5, 5) stays black, (89, 89) is painted
  // and (90, 90) stays black.
  EXPECT_EQ(target.GetPixel(5, 5), 0u);
  EXPECT_NE(target.GetPixel(89, 89), 0u);
  EXPECT_EQ(target.GetPixel(90, 90), 0u);

  auto png = Picture::Decode(*FindResource("PNG", kPngId));  // half-transparent green
  Bitmap white = Filled(3, 2, 0xFFFFFF);
  Dc wdc(&white);
  png->Render(wdc, 0, 0, 3, 2);
  const Color blended = white.GetPixel(1, 1);
  EXPECT_EQ(GreenOf(blended), 255);
  // Half-transparent green over white keeps green at 255 and brings red down to about 255 / 2 ≈
  // 128.
  EXPECT_NEAR(RedOf(blended), 128, 3);
}

}  // namespace
}  // namespace platform::ui
