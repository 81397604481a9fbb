/*
 * Parses the embedded BMP bytes; if that fails the bitmap stays empty.
 */
#include "controller/StartupBitmap.h"

SkinBitmap LoadStartupBitmap() {
  SkinBitmap bitmap;
  LoadSkinBitmapFromBmp(
      std::string(reinterpret_cast<const char*>(kStartupBitmapBmp), kStartupBitmapBmpSize), bitmap);
  return bitmap;
}
