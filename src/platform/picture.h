#pragma once
// A decoded picture in memory: what the image decoder gives, what the skin
// is made from and what the window paints and shows as its icon.

#include <cstdint>
#include <vector>

namespace platform {

// 32 bits per pixel, rows top to bottom, bytes B, G, R, A.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

}  // namespace platform
