#pragma once
// The skin bitmap: the picture that paints and shapes the launcher window,
// held as a device-independent bitmap of its own depth (8, 16, 24 or 32 bits
// per pixel), rows bottom-up, each row padded to 4 bytes, with 4 spare bytes
// after the last row. Conversions from BMP file bytes (the built-in start-up
// picture) and from decoded pictures, and back to a picture for painting.
// Plain data; the user-interface thread owns it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/picture.h"

struct SkinBitmap {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitsPerPixel = 0;
  // The bitmap's own bytes per row (word-aligned, as the device bitmap has it).
  uint32_t bytesPerRow = 0;
  // Rows bottom-up: the last row in memory is the top of the picture.
  std::vector<uint8_t> bits;
  // For 8 bits per pixel: entries blue, green, red, reserved, each read as a
  // 32-bit word (0xRRGGBB with the reserved byte on top).
  std::array<uint32_t, 256> colours{};

  bool IsEmpty() const { return width <= 0 || height <= 0; }
  // Row length in memory: bytes per row rounded up to a multiple of 4.
  uint32_t Stride() const { return (bytesPerRow + 3) & ~3u; }
};

// A bitmap of the given size and depth with zeroed pixels.
SkinBitmap MakeSkinBitmap(int32_t width, int32_t height, uint16_t bitsPerPixel);

// Reads an uncompressed BMP file (8, 16, 24 or 32 bits per pixel, rows
// bottom-up or top-down). False for anything else.
bool LoadSkinBitmapFromBmp(const std::string& bytes, SkinBitmap& bitmap);

// A 32-bit bitmap of a decoded picture, as drawn into a fresh device bitmap:
// partly transparent pixels are blended over black.
SkinBitmap SkinBitmapFromPicture(const platform::Picture& picture);

// The picture the window paints (32 bits, rows top-down).
platform::Picture PictureFromSkinBitmap(const SkinBitmap& bitmap);
