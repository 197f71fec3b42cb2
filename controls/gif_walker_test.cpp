/*
 * Builds GIF streams from the shared test helpers (header, control extension, image, application,
 * comment and trailer blocks) and checks what GifWalker reads from them: the screen size and
 * colour table size, the number of graphic blocks, and the frames it cuts with their bytes, timing
 * and rectangle. Several tests feed broken or cut-off streams to show that the walk ends inside
 * the data. Each test either counts first and then calls Rewind before cutting, or cuts from a new
 * walker.
 */
#include "controls/gif_walker.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "controls/gif_test_streams.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace gif_test;

// Joins the byte vectors in order into one stream, so a test can name each block and compare a cut
// frame with the exact parts it should hold.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(GifWalkerTest, ReadsScreenAndGlobalColorTable) {
  Bytes gif = Concat({Header(40, 30, 2), Image(0, 0, 40, 30), Trailer()});
  GifWalker w(gif);
  ASSERT_TRUE(w.Valid());
  EXPECT_EQ(w.ScreenWidth(), 40);
  EXPECT_EQ(w.ScreenHeight(), 30);
  EXPECT_EQ(w.GlobalColorTableSize(), 3u * 8);  // 3 x 2^(2+1)
  Bytes noTable = Concat({Header(5, 5, -1), Image(0, 0, 5, 5), Trailer()});
  EXPECT_EQ(GifWalker(noTable).GlobalColorTableSize(), 0u);
}

TEST(GifWalkerTest, TooShortOrNotGifHasNoBlocks) {
  // Nine bytes hold the six-byte signature and version but not the seven-byte logical screen
  // descriptor, so the walker is not valid, counts nothing and cuts nothing.
  Bytes shortGif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1};
  GifWalker w(shortGif);
  EXPECT_FALSE(w.Valid());
  EXPECT_EQ(w.CountGraphicBlocks(), 0u);
  EXPECT_FALSE(w.CutNextFrame());
  EXPECT_FALSE(GifWalker::IsGif(Bytes{'G', 'I'}));
  EXPECT_FALSE(GifWalker::IsGif(Bytes{0xFF, 0xD8, 0xFF}));
}

TEST(GifWalkerTest, SingleFrameWithControlExtensionCountsOnce) {
  // The control extension and its image make one graphic block, not two.
  Bytes gif = Concat({Header(10, 10, 0), Control(50, 2), Image(0, 0, 10, 10), Trailer()});
  GifWalker w(gif);
  EXPECT_EQ(w.CountGraphicBlocks(), 1u);
}

TEST(GifWalkerTest, TwoFramesAreCutWithTheirTimingAndPlace) {
  Bytes header = Header(20, 16, 1);
  Bytes f1 = Concat({Control(7, 2), Image(1, 2, 8, 9)});
  Bytes f2 = Concat({Control(250, 3), Image(4, 5, 6, 7, 1)});
  // The header holds a global colour table, and the application extension comes before the first
  // control extension, so it belongs to no frame.
  Bytes gif = Concat({header, Application(), f1, f2, Trailer()});
  GifWalker w(gif);
  EXPECT_EQ(w.CountGraphicBlocks(), 2u);

  w.Rewind();
  auto a = w.CutNextFrame();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->stream, Concat({header, f1, Trailer()}));  // the leading application extension is left out
  EXPECT_EQ(a->delay, 7u);
  EXPECT_EQ(a->disposal, 2u);
  EXPECT_EQ((std::vector<int>{a->left, a->top, a->width, a->height}), (std::vector<int>{1, 2, 8, 9}));

  auto b = w.CutNextFrame();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->stream, Concat({header, f2, Trailer()}));
  EXPECT_EQ(b->delay, 250u);
  EXPECT_EQ(b->disposal, 3u);
  EXPECT_EQ((std::vector<int>{b->left, b->top, b->width, b->height}), (std::vector<int>{4, 5, 6, 7}));

  // A third call after two frames finds the trailer and returns nothing.
  EXPECT_FALSE(w.CutNextFrame());  // the trailer ends the walk
}

TEST(GifWalkerTest, FrameWithoutControlExtensionHasNoDelayOrDisposal) {
  // Two images with no control extension are each a graphic block of their own; the first frame's
  // delay and disposal keep their zero defaults.
  Bytes gif = Concat({Header(8, 8, 0), Image(0, 0, 8, 8), Image(0, 0, 8, 8), Trailer()});
  GifWalker w(gif);
  auto f = w.CutNextFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->delay, 0u);
  EXPECT_EQ(f->disposal, 0u);
}

TEST(GifWalkerTest, ExtensionsBetweenControlAndImageTravelInTheFrame) {
  Bytes header = Header(12, 12, 0);
  // A second control extension inside the span is carried but not read.
  Bytes span = Concat({Control(30, 1), Comment("hello"), Application(), Control(99, 7), Image(0, 0, 12, 12)});
  // The trailing small frame proves the walk resumes right after the first span's image.
  Bytes gif = Concat({header, span, Control(5, 0), Image(0, 0, 2, 2), Trailer()});
  GifWalker w(gif);
  EXPECT_EQ(w.CountGraphicBlocks(), 2u);
  w.Rewind();
  auto f = w.CutNextFrame();
  ASSERT_TRUE(f);
  // The cut stream holds the whole span from the first control extension to the image, and delay
  // 30 with disposal 1 come from that first extension, not from the later one with 99 and 7.
  EXPECT_EQ(f->stream, Concat({header, span, Trailer()}));
  EXPECT_EQ(f->delay, 30u);
  EXPECT_EQ(f->disposal, 1u);
}

TEST(GifWalkerTest, UnknownLabelAfterSecondFrameEndsTheList) {
  // The bytes 0x21 0x77 0x00 are an extension introducer with a label the walker does not know, so
  // the walk stops there and the third frame after it is never reached.
  Bytes gif = Concat({Header(8, 8, 0), Control(10, 0), Image(0, 0, 8, 8), Control(10, 0), Image(0, 0, 8, 8),
                      Bytes{0x21, 0x77, 0x00}, Control(10, 0), Image(0, 0, 8, 8), Trailer()});
  GifWalker w(gif);
  EXPECT_EQ(w.CountGraphicBlocks(), 2u);
  w.Rewind();
  EXPECT_TRUE(w.CutNextFrame());
  EXPECT_TRUE(w.CutNextFrame());
  EXPECT_FALSE(w.CutNextFrame());
  // An unknown block between a control extension and its image fails that graphic block.
  Bytes inside = Concat({Header(8, 8, 0), Control(10, 0), Bytes{0x99}, Image(0, 0, 8, 8), Trailer()});
  EXPECT_EQ(GifWalker(inside).CountGraphicBlocks(), 0u);
}

TEST(GifWalkerTest, MissingClosingZeroEndsTheWalkInsideTheData) {
  Bytes first = Concat({Header(8, 8, 0), Control(10, 0), Image(0, 0, 8, 8)});
  // Second image: its data sub-blocks run to the end of the data with no closing zero.
  Bytes gif = Concat({first, Bytes{0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0x00, 0x02, 0x03, 1, 2, 3}});
  GifWalker w(gif);
  EXPECT_EQ(w.CountGraphicBlocks(), 1u);
  // A size byte that claims more bytes than remain.
  Bytes overlong = Concat({first, Bytes{0x2C, 0, 0, 0, 0, 8, 0, 8, 0, 0x00, 0x02, 0xFF, 1, 2, 0}});
  EXPECT_EQ(GifWalker(overlong).CountGraphicBlocks(), 1u);
}

TEST(GifWalkerTest, EveryTruncationWalksOnlyInsideTheData) {
  Bytes whole = Concat({Header(16, 16, 1), Application(), Control(20, 2), Comment("c"), Image(0, 0, 16, 16, 2),
                        Control(20, 3), Image(2, 2, 4, 4), Bytes{0x21, 0x01}, Bytes(13, 0), Bytes{1, 'x', 0},
                        Trailer()});
  ASSERT_EQ(GifWalker(whole).CountGraphicBlocks(), 3u);
  // Every prefix length from 0 to the whole stream is tried, so each block boundary and each byte
  // inside a block is hit as an end of data.
  for (size_t n = 0; n <= whole.size(); ++n) {
    // An exact-size heap copy, so a read past the end is caught by the address sanitizer.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
    GifWalker w(cut);
    size_t count = w.CountGraphicBlocks();
    EXPECT_LE(count, 3u) << n;
    w.Rewind();
    size_t cuts = 0;
    while (auto f = w.CutNextFrame()) {
      ++cuts;
      // A cut frame is header bytes and frame bytes taken from the first n bytes plus one trailer
      // byte it adds, so it can be at most n + 1 long.
      EXPECT_LE(f->stream.size(), n + 1);
    }
    // Counting and cutting walk the same blocks, so for every prefix the number of frames cut
    // equals the count.
    EXPECT_EQ(cuts, count) << n;
  }
}

TEST(GifWalkerTest, PlainTextFrameKeepsThePreviousRectangle) {
  Bytes plain = Concat({Bytes{0x21, 0x01}, Bytes(13, 0), Bytes{2, 'h', 'i', 0}});
  // The plain-text blocks carry no rectangle the walker uses: the first frame falls back to the
  // whole 30 by 20 screen, and the third keeps the 3, 4, 5, 6 rectangle of the image frame before
  // it.
  Bytes gif = Concat({Header(30, 20, 0), Control(1, 0), plain, Image(3, 4, 5, 6), Control(1, 0), plain, Trailer()});
  GifWalker w(gif);
  auto first = w.CutNextFrame();
  ASSERT_TRUE(first);
  EXPECT_EQ((std::vector<int>{first->left, first->top, first->width, first->height}),
            (std::vector<int>{0, 0, 30, 20}));  // no frame before it: the whole screen
  ASSERT_TRUE(w.CutNextFrame());
  auto third = w.CutNextFrame();
  ASSERT_TRUE(third);
  EXPECT_EQ((std::vector<int>{third->left, third->top, third->width, third->height}),
            (std::vector<int>{3, 4, 5, 6}));
}

TEST(GifWalkerTest, OddVersionIsStillWalked) {
  Bytes gif = Concat({Header(8, 8, 0), Image(0, 0, 8, 8), Image(0, 0, 8, 8), Trailer()});
  // Bytes 3 to 5 are the version after "GIF"; changing them to an unknown version leaves the block
  // walk unchanged.
  gif[3] = '9', gif[4] = '9', gif[5] = 'z';
  EXPECT_EQ(GifWalker(gif).CountGraphicBlocks(), 2u);
}

}  // namespace
