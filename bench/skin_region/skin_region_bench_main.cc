// Shapes the launcher window from a noisy skin picture, the worst case for
// the shape's rectangle count, and prints the count and the time SetShape
// took. Needs a display.
//
//   skin_region_bench [WIDTH HEIGHT]   (800 x 520 by default)

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "controller/SkinRegion.h"
#include "platform/window.h"

int main(int argc, char** argv) {
  int32_t width = argc == 3 ? std::atoi(argv[1]) : 800;
  int32_t height = argc == 3 ? std::atoi(argv[2]) : 520;
  if (width <= 0 || height <= 0 || !platform::InitWindowSystem()) {
    std::fprintf(stderr, "usage: %s [WIDTH HEIGHT], on a display\n", argv[0]);
    return 2;
  }
  // 24 bits; every pixel is black (cut out) or white at random.
  SkinBitmap bitmap = MakeSkinBitmap(width, height, 24);
  uint32_t state = 1;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.bits.data() + static_cast<size_t>(y) * bitmap.Stride();
    for (int32_t x = 0; x < 3 * width; x += 3) {
      state = state * 1664525u + 1013904223u;
      if ((state >> 31) != 0) row[x] = row[x + 1] = row[x + 2] = 0xFF;
    }
  }
  std::vector<platform::Rect> region = CreateRegionFromBitmap(bitmap, 0x000000);
  std::unique_ptr<platform::IWindow> window = platform::CreateGtkWindow();
  window->Resize(width, height);
  auto start = std::chrono::steady_clock::now();
  window->SetShape(region);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d x %d rectangles %zu seconds %.3f\n", width, height, region.size(), seconds);
  return 0;
}
