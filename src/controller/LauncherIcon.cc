/*
 * Turns the embedded icon images into pictures that own copies of their pixels, in table order.
 */
#include "controller/LauncherIcon.h"

#include <cstddef>

std::vector<platform::Picture> LoadLauncherIcon() {
  std::vector<platform::Picture> sizes;
  for (unsigned long i = 0; i < kLauncherIconImageCount; ++i) {
    const LauncherIconImage& image = kLauncherIconImages[i];
    // Four bytes a pixel: a 16-pixel image ends 1024 bytes on.
    const unsigned char* end = image.pixels + static_cast<size_t>(image.size) * image.size * 4;
    sizes.push_back({image.size, image.size, std::vector<uint8_t>(image.pixels, end)});
  }
  return sizes;
}
