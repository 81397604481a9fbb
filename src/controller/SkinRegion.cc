#include "controller/SkinRegion.h"

#include <cstring>

std::vector<platform::Rect> CreateRegionFromBitmap(const SkinBitmap& bitmap, uint32_t colour) {
  std::vector<platform::Rect> rects;
  if (bitmap.IsEmpty()) return rects;
  const uint32_t stride = bitmap.Stride();
  if (bitmap.bits.size() < static_cast<size_t>(stride) * static_cast<size_t>(bitmap.height))
    return rects;

  const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  // The key reads like a pixel: 0x00RRGGBB, or 5-6-5 for 16 bits.
  const uint32_t key = (red << 16) | (green << 8) | blue;
  const uint32_t key16 = (blue >> 3) | ((green & 0xFC) << 3) | ((red & 0xF8) << 8);
  const size_t bytesPerPixel = bitmap.bitsPerPixel / 8;

  auto opaque = [&](const uint8_t* row, int32_t x) -> bool {
    switch (bitmap.bitsPerPixel) {
      case 8:
        return bitmap.colours[row[x]] != key;
      case 16:
        return static_cast<uint32_t>(row[2 * x] | (row[2 * x + 1] << 8)) != key16;
      case 24:
      case 32: {
        // The low 24 bits of the 32-bit word at the pixel: its own three
        // bytes (the fourth, the next pixel's or a pad byte, is masked off).
        const uint8_t* p = row + static_cast<size_t>(x) * bytesPerPixel;
        uint32_t word = p[0] | (p[1] << 8) | (p[2] << 16);
        return (word & 0xFFFFFF) != key;
      }
      default:
        return false;
    }
  };

  rects.reserve(static_cast<size_t>(bitmap.height));
  for (int32_t y = 0; y < bitmap.height; ++y) {
    const uint8_t* row = bitmap.bits.data() + static_cast<size_t>(bitmap.height - 1 - y) * stride;
    int32_t runStart = -1;
    for (int32_t x = 0; x < bitmap.width; ++x) {
      if (opaque(row, x)) {
        if (runStart < 0) runStart = x;
      } else if (runStart >= 0) {
        rects.push_back({runStart, y, x, y + 1});
        runStart = -1;
      }
    }
    if (runStart >= 0) rects.push_back({runStart, y, bitmap.width, y + 1});
  }
  return rects;
}
