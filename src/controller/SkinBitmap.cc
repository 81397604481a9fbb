/*
 * Turns BMP bytes or a decoded picture into a bottom-up skin bitmap, and a skin bitmap back into a
 * top-down picture. Both ways in allocate through MakeSkinBitmap, so row length and padding are
 * decided in one place. The byte order blue, green, red is kept throughout, while transparency is
 * lost on the way in: pixels are blended over black, and the picture coming out is fully opaque.
 */
#include "controller/SkinBitmap.h"

#include <cstring>
#include <limits>

namespace {

constexpr size_t kSpareBytes = 4;
// Keeps the sizes of a BMP in range: 16384 pixels of 32 bits make 65536 bytes a row, and as many
// rows make 1 GiB.
constexpr int32_t kMaxSide = 16384;

uint32_t Read16(const std::string& b, size_t at) {
  // The casts matter where char is signed: a byte of 0xFF would otherwise widen to -1 and spoil
  // the upper bits.
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t Read32(const std::string& b, size_t at) {
  return Read16(b, at) | (Read16(b, at + 2) << 16);
}

// 16-bit pixels are 5-6-5 in this bitmap: expand a channel to 8 bits.
uint8_t Expand(uint32_t v, int bits) {
  // The top bits are repeated at the bottom so that full stays full: 5-bit 31 gives 248 | 7 = 255,
  // and 16 gives 128 | 4 = 132.
  return static_cast<uint8_t>((v << (8 - bits)) | (v >> (2 * bits - 8)));
}

}  // namespace

SkinBitmap MakeSkinBitmap(int32_t width, int32_t height, uint16_t bitsPerPixel) {
  SkinBitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.bitsPerPixel = bitsPerPixel;
  // Rounds up to whole 16-bit words: 3 pixels of 24 bits are 72 bits, so 10 bytes, which Stride()
  // then pads to 12.
  bitmap.bytesPerRow = ((static_cast<uint32_t>(width) * bitsPerPixel + 15) / 16) * 2;
  bitmap.bits.assign(
      static_cast<size_t>(bitmap.Stride()) * static_cast<size_t>(height) + kSpareBytes, 0);
  return bitmap;
}

bool LoadSkinBitmapFromBmp(const std::string& b, SkinBitmap& bitmap) {
  // 54 bytes hold the file header (14) and the smallest info header accepted (40), so the fixed
  // offsets read below are all inside the text.
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
  uint32_t dataOffset = Read32(b, 10);
  uint32_t headerSize = Read32(b, 14);
  if (headerSize < 40 || 14 + static_cast<uint64_t>(headerSize) > b.size()) return false;
  int32_t width = static_cast<int32_t>(Read32(b, 18));
  int32_t height = static_cast<int32_t>(Read32(b, 22));
  uint16_t bpp = static_cast<uint16_t>(Read16(b, 28));
  uint32_t compression = Read32(b, 30);
  uint32_t used = Read32(b, 46);
  bool topDown = height < 0;
  // Must come before the negation, which would overflow for this one value.
  if (height == std::numeric_limits<int32_t>::min()) return false;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  if (compression != 0 || (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)) return false;

  // Filled aside, so a failure further down leaves the caller's bitmap as it was.
  SkinBitmap out = MakeSkinBitmap(width, height, bpp);
  if (bpp == 8) {
    // A count of zero means the full table. With fewer than 256 colours the remaining entries stay
    // zero, which is black.
    uint32_t count = used == 0 ? 256 : used;
    if (count > 256 || 14 + headerSize + 4ull * count > b.size()) return false;
    for (uint32_t i = 0; i < count; ++i) out.colours[i] = Read32(b, 14 + headerSize + 4 * i);
  }
  size_t stride = out.Stride();
  // Summed in 64 bits, so a huge data offset cannot wrap round and pass.
  if (dataOffset + static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) > b.size())
    return false;
  for (int32_t row = 0; row < height; ++row) {
    // Memory rows stay bottom-up whichever way the file stores them.
    int32_t memoryRow = topDown ? height - 1 - row : row;
    std::memcpy(out.bits.data() + static_cast<size_t>(memoryRow) * stride,
                b.data() + dataOffset + static_cast<size_t>(row) * stride, stride);
  }
  bitmap = std::move(out);
  return true;
}

SkinBitmap SkinBitmapFromPicture(const platform::Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() <
          static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4) {
    return SkinBitmap{};
  }
  SkinBitmap bitmap = MakeSkinBitmap(picture.width, picture.height, 32);
  size_t stride = bitmap.Stride();
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* from = picture.pixels.data() + static_cast<size_t>(y) * picture.width * 4;
    uint8_t* to = bitmap.bits.data() + static_cast<size_t>(picture.height - 1 - y) * stride;
    for (int32_t x = 0; x < picture.width; ++x, from += 4, to += 4) {
      uint32_t alpha = from[3];
      // Adding 127 rounds to the nearest value: 201 at alpha 128 gives 25855 / 255 = 101, where
      // plain division would give 100.
      for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>((from[c] * alpha + 127) / 255);
      to[3] = 0;
    }
  }
  return bitmap;
}

platform::Picture PictureFromSkinBitmap(const SkinBitmap& bitmap) {
  platform::Picture picture;
  if (bitmap.IsEmpty()) return picture;
  picture.width = bitmap.width;
  picture.height = bitmap.height;
  picture.pixels.resize(static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4);
  size_t stride = bitmap.Stride();
  for (int32_t y = 0; y < bitmap.height; ++y) {
    // Picture row 0 is the last row in memory, hence the count from the end.
    const uint8_t* row = bitmap.bits.data() + static_cast<size_t>(bitmap.height - 1 - y) * stride;
    uint8_t* to = picture.pixels.data() + static_cast<size_t>(y) * bitmap.width * 4;
    for (int32_t x = 0; x < bitmap.width; ++x, to += 4) {
      uint8_t b = 0, g = 0, r = 0;
      switch (bitmap.bitsPerPixel) {
        case 8: {
          uint32_t entry = bitmap.colours[row[x]];
          b = entry & 0xFF;
          g = (entry >> 8) & 0xFF;
          r = (entry >> 16) & 0xFF;
          break;
        }
        case 16: {
          uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
          b = Expand(v & 0x1F, 5);
          g = Expand((v >> 5) & 0x3F, 6);
          r = Expand(v >> 11, 5);
          break;
        }
        case 24:
        case 32: {
          const uint8_t* p = row + static_cast<size_t>(x) * (bitmap.bitsPerPixel / 8);
          b = p[0];
          g = p[1];
          r = p[2];
          break;
        }
        default:
          break;
      }
      to[0] = b;
      to[1] = g;
      to[2] = r;
      to[3] = 0xFF;
    }
  }
  return picture;
}
