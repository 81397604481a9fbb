// Image files decoded into 32-bit pictures.

#include "platform/image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "support/PngFixture.h"
#include "support/TempDir.h"

namespace {

// 2 x 1 PNG: opaque red, then blue with alpha 0x80.
const char kPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x01\x08\x06"
    "\x00\x00\x00\xf4\x22\x7f\x8a\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x42"
    "\x0d\x00\x0f"
    "\x7a\x03\x7e\x77\xe9\x7f\x97\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";

// PNG stores red, green, blue, alpha, and the picture wants blue first: red becomes 00 00 FF FF.
// The half-transparent blue stays FF 00 00 80, so colours are not multiplied by alpha, which would
// give 80 for blue.
TEST(DecodeImageFile, PngBecomesBgraRowsTopDown) {
  TempDir dir;
  // The length is passed because the data holds zero bytes; the 1 taken off is the literal's own
  // terminator.
  ASSERT_TRUE(WriteFileBytes(dir / "two.png", std::string(kPng, sizeof kPng - 1)));
  platform::Picture picture;
  ASSERT_TRUE(platform::DecodeImageFile(dir / "two.png", picture));
  EXPECT_EQ(2, picture.width);
  EXPECT_EQ(1, picture.height);
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80}), picture.pixels);
}

TEST(DecodeImageFile, UnreadableFilesGiveNoPicture) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "bad.png", "not an image at all"));
  ASSERT_TRUE(WriteFileBytes(dir / "empty.bmp", ""));
  for (const std::string& path : {dir / "bad.png", dir / "empty.bmp", dir / "missing.png"}) {
    platform::Picture picture;
    // A stale width shows whether a failed decode resets the picture.
    picture.width = 9;
    EXPECT_FALSE(platform::DecodeImageFile(path, picture)) << path;
    EXPECT_EQ(0, picture.width) << path;
    EXPECT_TRUE(picture.pixels.empty()) << path;
  }
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark for the whole process: it does not
// fall when memory is freed, so just growth beyond an earlier peak is visible.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(DecodeImageFile, PicturesStatingAHugeSizeAreRefusedBeforeDecoding) {
  TempDir dir;
  struct Case {
    uint32_t width, height;
  };
  // A side beyond 16384, and more than 64 Mpixel within the sides.
  for (Case size : {Case{16385, 1}, Case{1, 16385}, Case{8192, 8193}}) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    ASSERT_TRUE(WriteFileBytes(dir / "huge.png", BlackPng(size.width, size.height)));
    long before = PeakKilobytes();
    platform::Picture picture;
    EXPECT_FALSE(platform::DecodeImageFile(dir / "huge.png", picture));
    EXPECT_EQ(0, picture.width);
    // Decoding it would have raised the peak by hundreds of megabytes.
    EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
  }

  // A side of exactly 16384 is still accepted.
  ASSERT_TRUE(WriteFileBytes(dir / "long.png", BlackPng(16384, 2)));
  platform::Picture picture;
  ASSERT_TRUE(platform::DecodeImageFile(dir / "long.png", picture));
  EXPECT_EQ(16384, picture.width);
  EXPECT_EQ(2, picture.height);
  // The last pixel of the second row is opaque black, so the decode reached the very end.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0xFF}),
            std::vector<uint8_t>(picture.pixels.end() - 4, picture.pixels.end()));
}

}  // namespace
