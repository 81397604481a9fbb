#pragma once
// The portal's background image: a rounded panel with a title tab, a frame
// round the page's rectangle and the minimise and close buttons, on magenta
// where the launcher window is to be cut out. Written as a 24-bit BMP file.

#include <cstdint>
#include <string>

struct SkinBox {
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  bool Contains(int32_t px, int32_t py) const {
    return px >= x && px < x + cx && py >= y && py < y + cy;
  }
};

struct SkinLayout {
  int32_t width = 800;
  int32_t height = 520;
  SkinBox browser{20, 76, 760, 424};
  SkinBox minimize{712, 32, 28, 28};
  SkinBox close{748, 32, 28, 28};
  uint32_t transparent = 0xFF00FF;  // 0xRRGGBB
};

// True where the picture shows the window (not the transparent colour).
bool SkinIsOpaque(const SkinLayout& layout, int32_t x, int32_t y);
std::string MakeSkinBmp(const SkinLayout& layout);
