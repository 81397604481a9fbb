/*
 * Draws the portal's background by asking, for each pixel, whether it lies in the window's outline
 * and, if so, which colour it has. MakeSkinBmp walks the rows, SkinIsOpaque decides the outline,
 * and Pixel paints the inside; pixels outside get the layout's transparent colour. Nothing is
 * stored between calls, so the picture follows from the layout and the constants alone.
 */
#include "SkinImage.h"

#include <cstdlib>

namespace {

constexpr int32_t kTabTop = 0;
constexpr int32_t kBodyTop = 22;
constexpr int32_t kRadius = 30;
constexpr int32_t kTabLeft = 40;
constexpr int32_t kTabRight = 320;
constexpr int32_t kTabRadius = 18;

// Moves the point to the nearest corner centre and compares squared distances; away from the
// corners an offset is 0. For the body, (2, 24) has its centre at (30, 52), and 28² + 28² = 1568
// exceeds 900, so it is outside. Right and bottom are exclusive, hence the extra - 1 on that side.
bool InRoundedBox(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  int32_t r) {
  if (x < left || x >= right || y < top || y >= bottom) return false;
  int32_t cx = x < left + r ? left + r : (x >= right - r ? right - r - 1 : x);
  int32_t cy = y < top + r ? top + r : (y >= bottom - r ? bottom - r - 1 : y);
  int32_t dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

struct Rgb {
  uint8_t r, g, b;
};

// Goes num/den of the way from a to b in signed arithmetic, so channels may fall too: 44 towards
// 16 at 260/520 gives 30.
Rgb Mix(Rgb a, Rgb b, int32_t num, int32_t den) {
  auto m = [&](uint8_t p, uint8_t q) { return static_cast<uint8_t>(p + (q - p) * num / den); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// Layers are painted in order and a later one overwrites an earlier one, so the order of the tests
// decides what lies on top.
Rgb Pixel(const SkinLayout& l, int32_t x, int32_t y) {
  const Rgb top{0x2C, 0x44, 0x78}, bottom{0x10, 0x18, 0x30};
  Rgb c = Mix(top, bottom, y, l.height);
  if (y < kBodyTop + 50 && y >= kBodyTop) c = Mix(c, Rgb{0x40, 0x60, 0xA0}, 1, 2);
  if (y < kBodyTop) c = Rgb{0x40, 0x60, 0xA0};
  // A ring emblem in the tab.
  int32_t ex = x - (kTabLeft + 30), ey = y - 24, d2 = ex * ex + ey * ey;
  if (d2 <= 14 * 14 && d2 >= 9 * 9) c = Rgb{0xF0, 0xC0, 0x40};
  // A light frame round the page.
  const SkinBox& b = l.browser;
  if (x >= b.x - 3 && x < b.x + b.cx + 3 && y >= b.y - 3 && y < b.y + b.cy + 3)
    c = Rgb{0xC8, 0xD4, 0xF0};
  if (b.Contains(x, y)) c = Rgb{0xFF, 0xFF, 0xFF};
  if (l.minimize.Contains(x, y)) {
    c = Rgb{0x50, 0x70, 0xB0};
    int32_t ly = y - l.minimize.y, lx = x - l.minimize.x;
    // A bar three rows high: rows 19 to 21 of a 28-pixel button.
    if (ly >= l.minimize.cy - 9 && ly < l.minimize.cy - 6 && lx >= 6 && lx < l.minimize.cx - 6)
      c = Rgb{0xFF, 0xFF, 0xFF};
  }
  if (l.close.Contains(x, y)) {
    c = Rgb{0xC0, 0x30, 0x30};
    int32_t lx = x - l.close.x, ly = y - l.close.y;
    // Two diagonals, each three pixels wide: lx = ly, and lx + ly = 27 in a 28-pixel button.
    if (lx >= 6 && lx < l.close.cx - 6 &&
        (std::abs(lx - ly) <= 1 || std::abs(lx + ly - l.close.cx + 1) <= 1)) {
      c = Rgb{0xFF, 0xFF, 0xFF};
    }
  }
  return c;
}

void Put(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// The tab's box reaches 36 rows below the body's top, so its rounded lower corners vanish inside
// the body and only the upper ones show.
bool SkinIsOpaque(const SkinLayout& l, int32_t x, int32_t y) {
  return InRoundedBox(x, y, 0, kBodyTop, l.width, l.height, kRadius) ||
         InRoundedBox(x, y, kTabLeft, kTabTop, kTabRight, kBodyTop + kTabRadius * 2, kTabRadius);
}

std::string MakeSkinBmp(const SkinLayout& l) {
  // BMP rows are padded to a multiple of four bytes: 800 pixels take 2400, 801 take 2403 and
  // become 2404.
  uint32_t stride = (static_cast<uint32_t>(l.width) * 3 + 3) & ~3u;
  uint32_t imageSize = stride * static_cast<uint32_t>(l.height);
  std::string out;
  out += "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, so it is also the offset of the
  // pixels written below.
  Put(out, 54 + imageSize, 4);
  Put(out, 0, 4);
  Put(out, 54, 4);
  Put(out, 40, 4);
  Put(out, static_cast<uint32_t>(l.width), 4);
  Put(out, static_cast<uint32_t>(l.height), 4);  // positive: bottom-up rows
  Put(out, 1, 2);
  Put(out, 24, 2);
  Put(out, 0, 4);
  Put(out, imageSize, 4);
  Put(out, 2835, 4);
  Put(out, 2835, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  const Rgb key{static_cast<uint8_t>(l.transparent >> 16), static_cast<uint8_t>(l.transparent >> 8),
                static_cast<uint8_t>(l.transparent)};
  // Last row first, as the positive height promises; each pixel goes out as blue, green, red.
  for (int32_t row = l.height - 1; row >= 0; --row) {
    std::string line;
    for (int32_t x = 0; x < l.width; ++x) {
      Rgb c = SkinIsOpaque(l, x, row) ? Pixel(l, x, row) : key;
      line.push_back(static_cast<char>(c.b));
      line.push_back(static_cast<char>(c.g));
      line.push_back(static_cast<char>(c.r));
    }
    line.resize(stride, '\0');
    out += line;
  }
  return out;
}
