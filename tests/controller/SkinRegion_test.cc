// The window's shape from a skin bitmap of each depth, the key's byte order
// and the bottom-up row order included, and the built-in start-up picture.

#include "controller/SkinRegion.h"

#include <gtest/gtest.h>

#include "controller/StartupBitmap.h"

namespace {

using platform::Rect;

constexpr uint32_t kMagenta = 0xFF00FF;  // red in the lowest byte

// Writes a pixel given as 0xRRGGBB at (x, y), y counted from the top.
void SetPixel(SkinBitmap& b, int32_t x, int32_t y, uint32_t rgb) {
  uint8_t* row = b.bits.data() + static_cast<size_t>(b.height - 1 - y) * b.Stride();
  uint8_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, bl = rgb & 0xFF;
  switch (b.bitsPerPixel) {
    case 8:
      // Palette entries 0..: the test's colours in the order first used.
      for (uint32_t i = 0; i < 256; ++i) {
        if (b.colours[i] == rgb || b.colours[i] == 0xFFFFFFFF) {
          b.colours[i] = rgb;
          row[x] = static_cast<uint8_t>(i);
          return;
        }
      }
      break;
    case 16: {
      uint32_t v = (bl >> 3) | ((g & 0xFC) << 3) | ((r & 0xF8) << 8);
      row[2 * x] = v & 0xFF;
      row[2 * x + 1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case 24:
      row[3 * x] = bl;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
      break;
    case 32:
      row[4 * x] = bl;
      row[4 * x + 1] = g;
      row[4 * x + 2] = r;
      row[4 * x + 3] = 0xAB;  // not part of the colour
      break;
  }
}

SkinBitmap Bitmap(uint16_t bpp, const std::vector<std::vector<uint32_t>>& rows) {
  SkinBitmap b =
      MakeSkinBitmap(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()), bpp);
  b.colours.fill(0xFFFFFFFF);
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x)
      SetPixel(b, static_cast<int32_t>(x), static_cast<int32_t>(y), rows[y][x]);
  }
  return b;
}

constexpr uint32_t M = 0xFF00FF, R = 0xFF0000, B = 0x0000FF;

TEST(CreateRegionFromBitmap, FourByTwoPictureInEveryDepth) {
  const std::vector<Rect> expected = {{2, 0, 4, 1}, {0, 1, 1, 2}, {2, 1, 3, 2}};
  for (uint16_t bpp : {8, 16, 24, 32}) {
    SkinBitmap b = Bitmap(bpp, {{M, M, R, R}, {R, M, R, M}});
    EXPECT_EQ(expected, CreateRegionFromBitmap(b, kMagenta)) << bpp << " bits";
  }
}

TEST(CreateRegionFromBitmap, KeyHasRedInItsLowestByte) {
  // Key red (0x0000FF as a colour value): red pixels go, blue ones stay.
  for (uint16_t bpp : {8, 16, 24, 32}) {
    SkinBitmap b = Bitmap(bpp, {{R, B, B, R}});
    EXPECT_EQ((std::vector<Rect>{{1, 0, 3, 1}}), CreateRegionFromBitmap(b, 0x0000FF))
        << bpp << " bits";
  }
}

TEST(CreateRegionFromBitmap, SixteenBitKeyDropsTheLowBitsOfEachChannel) {
  // 0xF8FC0F (as RRGGBB) and 0xFFFF08 share their 5-6-5 form 0xFFE1.
  SkinBitmap b = Bitmap(16, {{0xFFFF08, R}});
  uint32_t colour = 0xF8 | (0xFC << 8) | (0x0F << 16);
  EXPECT_EQ((std::vector<Rect>{{1, 0, 2, 1}}), CreateRegionFromBitmap(b, colour));
}

TEST(CreateRegionFromBitmap, OpaqueRowsTransparentPictureAndOtherDepths) {
  // Width 5 at 24 bits: each row is padded, the last pixel sits next to the pad.
  SkinBitmap opaque = Bitmap(24, {{R, R, R, R, R}, {R, R, R, R, R}, {R, R, R, R, R}});
  EXPECT_EQ((std::vector<Rect>{{0, 0, 5, 1}, {0, 1, 5, 2}, {0, 2, 5, 3}}),
            CreateRegionFromBitmap(opaque, kMagenta));

  for (uint16_t bpp : {8, 16, 24, 32}) {
    EXPECT_TRUE(CreateRegionFromBitmap(Bitmap(bpp, {{M, M, M}, {M, M, M}}), kMagenta).empty())
        << bpp;
  }
  SkinBitmap four = MakeSkinBitmap(4, 2, 4);
  EXPECT_TRUE(CreateRegionFromBitmap(four, kMagenta).empty());
  EXPECT_TRUE(CreateRegionFromBitmap(SkinBitmap{}, kMagenta).empty());
}

TEST(StartupBitmap, IsTheBuiltInPictureShapedByMagenta) {
  SkinBitmap b = LoadStartupBitmap();
  ASSERT_EQ(367, b.width);
  ASSERT_EQ(127, b.height);
  EXPECT_EQ(24, b.bitsPerPixel);
  std::vector<Rect> region = CreateRegionFromBitmap(b, kStartupTransparentColour);
  ASSERT_FALSE(region.empty());
  // Rounded corners: the top row starts inside, the middle row spans all.
  EXPECT_GT(region.front().left, 0);
  EXPECT_EQ(0, region.front().top);
  bool middleWhole = false;
  for (const Rect& r : region) middleWhole |= (r.top == 63 && r.left == 0 && r.right == 367);
  EXPECT_TRUE(middleWhole);
  EXPECT_EQ(126, region.back().top);
}

TEST(SkinBitmap, BmpFilesReadTheSameBottomUpOrTopDown) {
  SkinBitmap original = Bitmap(24, {{M, M, R, R}, {R, M, R, M}});
  // A BMP file of the bitmap, rows bottom-up, and the same rows top-down.
  auto file = [&](bool topDown) {
    std::string f = "BM";
    auto put = [&](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    uint32_t stride = original.Stride();
    put(54 + stride * 2, 4), put(0, 4), put(54, 4), put(40, 4), put(4, 4);
    put(topDown ? static_cast<uint32_t>(-2) : 2u, 4), put(1, 2), put(24, 2), put(0, 4),
        put(stride * 2, 4);
    put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    for (int r = 0; r < 2; ++r) {
      int memoryRow = topDown ? 1 - r : r;
      f.append(reinterpret_cast<const char*>(original.bits.data()) + memoryRow * stride, stride);
    }
    return f;
  };
  for (bool topDown : {false, true}) {
    SkinBitmap read;
    ASSERT_TRUE(LoadSkinBitmapFromBmp(file(topDown), read)) << topDown;
    EXPECT_EQ(CreateRegionFromBitmap(original, kMagenta), CreateRegionFromBitmap(read, kMagenta))
        << topDown;
  }
  SkinBitmap rejected;
  EXPECT_FALSE(LoadSkinBitmapFromBmp(file(false).substr(0, 60), rejected));  // rows cut off
  EXPECT_FALSE(LoadSkinBitmapFromBmp("BM", rejected));
}

TEST(SkinBitmap, PicturesConvertBothWays) {
  platform::Picture picture;
  picture.width = 2;
  picture.height = 1;
  // B, G, R, A: opaque magenta, then half-transparent white.
  picture.pixels = {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80};
  SkinBitmap b = SkinBitmapFromPicture(picture);
  ASSERT_EQ(32, b.bitsPerPixel);
  // The key cuts the magenta pixel; the blended one is grey, not the key.
  EXPECT_EQ((std::vector<Rect>{{1, 0, 2, 1}}), CreateRegionFromBitmap(b, kMagenta));
  platform::Picture back = PictureFromSkinBitmap(b);
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0xFF}), back.pixels);

  for (uint16_t bpp : {8, 16, 24}) {
    platform::Picture p = PictureFromSkinBitmap(Bitmap(bpp, {{R, B}}));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF}), p.pixels)
        << bpp;
  }
}

}  // namespace
