#pragma once
// The whole X screen as the user sees it, taken with xwd from the display
// the tests run on (Xvfb in ./scripts/test), for comparisons pixel by pixel.

#include <cstdint>
#include <string>
#include <vector>

struct Screenshot {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, rows top to bottom

  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// False (with the reason in `error`) when no screenshot could be taken.
bool CaptureScreen(Screenshot& shot, std::string& error);
// Writes the screenshot as a 24-bit BMP file, for a person to look at.
bool SaveScreenshotBmp(const Screenshot& shot, const std::string& path);
