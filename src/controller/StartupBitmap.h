#pragma once
// The built-in start-up picture (bitmap 130): 367 x 127 pixels, 24 bits per
// pixel, magenta where the window is transparent. It is drawn at build time
// and embedded as BMP file bytes.

#include "controller/SkinBitmap.h"

inline constexpr int kStartupBitmapId = 130;
inline constexpr uint32_t kStartupTransparentColour = 0xFF00FF;

extern const unsigned char kStartupBitmapBmp[];
extern const unsigned long kStartupBitmapBmpSize;

// The picture as a skin bitmap.
SkinBitmap LoadStartupBitmap();
