/*
 * Tests the picture control against the program's logo resource and against small GIF streams
 * built with the gif_test helpers. The fixture makes a 200x200 top window with the control as a
 * 31x36 child at (10,10), and loading resizes the control to the picture. Animated tests poll
 * SurfacePixel and CurrentFrame through RunUntil, which gives up after 20 seconds.
 */
#include "controls/picture_ex_logo.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "controls/gif_test_streams.h"
#include "controls/ui_test_fixture.h"
#include "platform/ui/resources.h"
#include "resources/resource_ids.h"

using namespace platform::ui;
using namespace gif_test;

namespace {

constexpr Color kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// Joins byte vectors in order, so a stream is written as header, per-frame control and image
// blocks, then trailer.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class PictureTest : public UiTest {
 protected:
  void SetUp() override {
    MakeTop(top_, 200, 200);
    MakeChild(top_, picture_, 1000, Rect::FromSize(10, 10, 31, 36));
  }
  bool WaitForFrame(uint32_t index) {
    return RunUntil([&] { return picture_.CurrentFrame() == index; });
  }
  Window top_;
  CPictureExLogo picture_;
};

TEST(AnimationFrameTest, DelaysBelowFiveWaitOneHundredMilliseconds) {
  struct Case {
    uint32_t delay, ms;
  } cases[] = {{0, 100}, {4, 100}, {5, 50}, {100, 1000}, {65535, 655350}};
  for (const Case& c : cases) {
    AnimationFrame f{*Picture::Decode(Concat({Header(1, 1, 0), Image(0, 0, 1, 1), Trailer()})), 1, 1, 0, 0, c.delay, 0};
    EXPECT_EQ(f.WaitMs(), c.ms) << c.delay;
  }
}

TEST_F(PictureTest, ProgramLogoIsAStillPictureSizedToIt) {
  ASSERT_TRUE(picture_.LoadFromResource());
  EXPECT_FALSE(picture_.IsGif());
  EXPECT_TRUE(picture_.HasStillPicture());
  EXPECT_EQ(picture_.PictureSize(), (Size{46, 46}));
  EXPECT_EQ(picture_.WindowRectInParent(), Rect::FromSize(10, 10, 46, 46));
  // Before StartDisplay, the surface holds only PrepareSurface's menu-colour fill.
  EXPECT_EQ(picture_.SurfacePixel(0, 0), GetSysColor(SysColor::Menu));  // loaded, not yet shown
  EXPECT_TRUE(picture_.StartDisplay());
  EXPECT_FALSE(picture_.IsAnimating());
  EXPECT_NE(picture_.SurfacePixel(23, 23), GetSysColor(SysColor::Menu));
  // The child sits at (10,10), so surface pixel (23,23) shows at (33,33) of the top window.
  EXPECT_EQ(Pixel(top_, 10 + 23, 10 + 23), picture_.SurfacePixel(23, 23));
}

class DensePictureTest : public UiTest {
 protected:
  DensePictureTest() : UiTest(2) {}
};

TEST_F(DensePictureTest, ProgramLogoOnADenseScreenIsItsOwn2xDrawingAtTheSameSize) {
  Window top;
  CPictureExLogo logo;
  MakeTop(top, 200, 200);
  MakeChild(top, logo, 1000, Rect::FromSize(10, 10, 31, 36));
  ASSERT_TRUE(logo.LoadFromResource());
  EXPECT_EQ(logo.PictureSize(), (Size{46, 46}));
  EXPECT_EQ(logo.WindowRectInParent(), Rect::FromSize(10, 10, 46, 46));
  EXPECT_TRUE(logo.StartDisplay());
  desktop_->RunUntilIdle();
  const Bitmap* shown = desktop_->BackingBitmap(top);
  ASSERT_TRUE(shown && shown->Scale() == 2);
  auto sharp = FindResource("GIF@2X", resource_id::kLogoPicture);
  ASSERT_TRUE(sharp) << "no 2x drawing of the logo";
  std::optional<Bitmap> drawing = Bitmap::Decode(*sharp);
  // 92x92 device pixels at scale 2 is the 46x46 logical size checked above.
  ASSERT_TRUE(drawing && drawing->Width() == 92 && drawing->Height() == 92);
  // Every device pixel is the drawing's own, not a 1x pixel spread over four.
  auto channelsApart = [](Color a, Color b) {
    int most = 0;
    // Returns the largest difference over the three low bytes of the two colours; more than 8
    // counts as a differing pixel.
    for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
  };
  int differing = 0;
  for (int y = 0; y < 92; ++y)
    for (int x = 0; x < 92; ++x) differing += channelsApart(shown->DevicePixel(20 + x, 20 + y), drawing->DevicePixel(x, y)) > 8;
  EXPECT_EQ(differing, 0) << "of 92 x 92 device pixels";
}

TEST_F(PictureTest, SingleImageGifIsStillAtTheScreenSize) {
  // One 4x4 image at (2,2) on a 12x9 screen: a single graphic block gives a still picture at the
  // screen size, and (3,3) lies inside the image.
  Bytes gif = Concat({Header(12, 9, 1), Control(500, 2), Image(2, 2, 4, 4, -1, 2), Trailer()});
  ASSERT_TRUE(picture_.LoadFromMemory(gif));
  EXPECT_TRUE(picture_.HasStillPicture());
  EXPECT_EQ(picture_.FrameCount(), 0u);
  EXPECT_EQ(picture_.PictureSize(), (Size{12, 9}));
  EXPECT_TRUE(picture_.StartDisplay());
  EXPECT_EQ(picture_.SurfacePixel(3, 3), kBlue);
}

TEST_F(PictureTest, BadStreamsLoadNothing) {
  Bytes notAPicture = {'J', 'U', 'N', 'K', 1, 2, 3};
  // Not a GIF, so it goes to the picture decoder, which fails.
  EXPECT_FALSE(picture_.LoadFromMemory(notAPicture));
  Bytes noBlocks = Concat({Header(4, 4, 0), Trailer()});
  // A GIF with no graphic block fails before any surface is made, so the control stays
  // uninitialised.
  EXPECT_FALSE(picture_.LoadFromMemory(noBlocks));
  EXPECT_FALSE(picture_.IsInitialised());
  EXPECT_FALSE(picture_.StartDisplay());
}

TEST_F(PictureTest, TwoFramesAnimateWithDisposalToBackground) {
  // Frame 0: red square at (0,0), cleared to the background after it; frame 1: green at (4,4), long.
  Bytes gif = Concat({Header(8, 8, 1), Control(0, 2), Image(0, 0, 4, 4, -1, 0), Control(1000, 1),
                      Image(4, 4, 4, 4, -1, 1), Trailer()});
  ASSERT_TRUE(picture_.LoadFromMemory(gif));
  ASSERT_EQ(picture_.FrameCount(), 2u);
  EXPECT_EQ((*picture_.Frames())[1].delay, 1000u);
  picture_.StartDisplay();
  ASSERT_TRUE(WaitForFrame(1));
  ASSERT_TRUE(RunUntil([&] { return picture_.SurfacePixel(5, 5) == kGreen; }));
  // Frame 0 has disposal 2, so its square was cleared to the button-face colour before frame 1 was
  // drawn.
  EXPECT_EQ(picture_.SurfacePixel(1, 1), GetSysColor(SysColor::ButtonFace));
  // Stopping cuts the 10-second delay short and keeps the frame.
  auto start = std::chrono::steady_clock::now();
  picture_.StopAnimation();
  // Frame 1's delay of 1000 hundredths is 10 seconds; the stop wakes the thread, so it returns
  // well inside that.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
  EXPECT_FALSE(picture_.IsAnimating());
  EXPECT_EQ(picture_.CurrentFrame(), 1u);
  EXPECT_EQ(picture_.SurfacePixel(5, 5), kGreen);
}

TEST_F(PictureTest, DisposalToPreviousRestoresWhatWasUnder) {
  // Frame 0: blue over the whole screen, kept. Frame 1: red corner, restored afterwards.
  // Frame 2: green elsewhere, long enough to look.
  Bytes gif = Concat({Header(8, 8, 1), Control(0, 1), Image(0, 0, 8, 8, -1, 2), Control(0, 3),
                      Image(0, 0, 3, 3, -1, 0), Control(1000, 1), Image(5, 5, 3, 3, -1, 1), Trailer()});
  ASSERT_TRUE(picture_.LoadFromMemory(gif));
  ASSERT_EQ(picture_.FrameCount(), 3u);
  picture_.StartDisplay();
  ASSERT_TRUE(WaitForFrame(2));
  ASSERT_TRUE(RunUntil([&] { return picture_.SurfacePixel(6, 6) == kGreen; }));
  // Frame 1 used disposal 3, so its corner went back to frame 0's blue.
  EXPECT_EQ(picture_.SurfacePixel(1, 1), kBlue);
  picture_.StopAnimation();
}

TEST_F(PictureTest, AfterTheLastFrameTheWholePictureIsCleared) {
  // Frame 0 is drawn only at (0,0)-(2,2); frame 1 elsewhere. After the wrap, frame 0 shows on a
  // cleared surface, so frame 1's area is the background again.
  Bytes gif = Concat({Header(8, 8, 1), Control(0, 1), Image(0, 0, 2, 2, -1, 0), Control(0, 1),
                      Image(6, 6, 2, 2, -1, 1), Trailer()});
  ASSERT_TRUE(picture_.LoadFromMemory(gif));
  picture_.StartDisplay();
  ASSERT_TRUE(RunUntil([&] { return picture_.SurfacePixel(7, 7) == kGreen; }));
  ASSERT_TRUE(RunUntil([&] {
    // After the wrap clears frame 1's area, frame 0 is drawn again on the fresh background.
    return picture_.SurfacePixel(7, 7) == GetSysColor(SysColor::ButtonFace) && picture_.SurfacePixel(0, 0) == kRed;
  }));
  picture_.StopAnimation();
}

TEST_F(PictureTest, RestartFinishesThePendingDisposalAndResumesTheFrame) {
  Bytes gif = Concat({Header(8, 8, 1), Control(1000, 2), Image(0, 0, 4, 4, -1, 0), Control(1000, 1),
                      Image(4, 4, 4, 4, -1, 1), Trailer()});
  ASSERT_TRUE(picture_.LoadFromMemory(gif));
  picture_.StartDisplay();
  ASSERT_TRUE(RunUntil([&] { return picture_.SurfacePixel(1, 1) == kRed; }));
  picture_.StopAnimation();
  EXPECT_EQ(picture_.CurrentFrame(), 0u);
  // The stop came during frame 0's 10-second wait, so its disposal 2 has not run and the red
  // remains.
  EXPECT_EQ(picture_.SurfacePixel(1, 1), kRed);  // disposal pending
  picture_.StartDisplay();
  // On restart the thread first disposes frame 0 and then draws it again; with the long delay it
  // is still on frame 0 when stopped.
  ASSERT_TRUE(RunUntil([&] { return picture_.IsAnimating(); }));
  picture_.StopAnimation();
  EXPECT_EQ(picture_.CurrentFrame(), 0u);
}

TEST_F(PictureTest, LoadingAgainStopsTheAnimationFirst) {
  Bytes gif = Concat({Header(8, 8, 1), Control(1000, 0), Image(0, 0, 8, 8, -1, 0), Control(1000, 0),
                      Image(0, 0, 8, 8, -1, 1), Trailer()});
  ASSERT_TRUE(picture_.LoadFromMemory(gif));
  picture_.StartDisplay();
  ASSERT_TRUE(picture_.IsAnimating());
  Bytes still = Concat({Header(5, 5, 1), Image(0, 0, 5, 5, -1, 2), Trailer()});
  // LoadFromMemory clears first, and clearing stops the running thread.
  ASSERT_TRUE(picture_.LoadFromMemory(still));
  EXPECT_FALSE(picture_.IsAnimating());
  EXPECT_EQ(picture_.FrameCount(), 0u);
  EXPECT_EQ(picture_.PictureSize(), (Size{5, 5}));
}

TEST_F(PictureTest, UnknownBlockAfterTheSecondFrameStillAnimatesTwo) {
  Bytes gif = Concat({Header(8, 8, 1), Control(1000, 0), Image(0, 0, 8, 8, -1, 0), Control(1000, 0),
                      Image(0, 0, 8, 8, -1, 1), Bytes{0x21, 0x42, 0}, Control(0, 0), Image(0, 0, 8, 8), Trailer()});
  ASSERT_TRUE(picture_.LoadFromMemory(gif));
  EXPECT_EQ(picture_.FrameCount(), 2u);
}

}  // namespace
