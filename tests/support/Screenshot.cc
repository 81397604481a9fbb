/*
 * Has xwd dump the root window to a temporary file, checks the dump's header against its size, and
 * converts each pixel through the file's own colour masks to 0xRRGGBB. `shot` is changed only
 * after these checks have passed. Saving works the other way: it builds an uncompressed BMP in
 * memory, byte by byte, and writes it in one go.
 */
#include "support/Screenshot.h"

#include <fstream>

#include "support/Process.h"
#include "support/TempDir.h"

namespace {

// The casts to uint8_t matter where char is signed: a byte of 0x80 or more would otherwise spread
// ones over the higher bits.
uint32_t Big32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) |
         (static_cast<uint8_t>(b[at + 1]) << 16) | (static_cast<uint8_t>(b[at + 2]) << 8) |
         static_cast<uint8_t>(b[at + 3]);
}

// The position of the lowest set bit: 0x00FF0000 gives 16. A zero mask gives 0 instead of looping
// forever.
int Shift(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

bool CaptureScreen(Screenshot& shot, std::string& error) {
  TempDir dir;
  ChildProcess xwd;
  if (!xwd.Start({"/usr/bin/xwd", "-root", "-silent", "-out", dir / "screen.xwd"}) ||
      !xwd.Wait(30000) || xwd.ExitCode() != 0) {
    error = "xwd failed: " + xwd.Err();
    return false;
  }
  std::string b = ReadFileBytes(dir / "screen.xwd");
  if (b.size() < 100) {
    error = "short xwd file";
    return false;
  }
  // The file header: 25 big-endian 32-bit fields.
  uint32_t headerSize = Big32(b, 0), format = Big32(b, 8), width = Big32(b, 16),
           height = Big32(b, 20);
  uint32_t byteOrder = Big32(b, 28), bitsPerPixel = Big32(b, 44), bytesPerLine = Big32(b, 48);
  uint32_t red = Big32(b, 56), green = Big32(b, 60), blue = Big32(b, 64), colours = Big32(b, 76);
  // The pixels follow the header and a colour map of 12 bytes an entry: a header of 160 bytes and
  // 256 colours put them at 3232.
  size_t data = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
  // Pixels of 3 or 4 bytes in lines of bytes_per_line (Xvfb gives either).
  uint32_t pixelBytes = bitsPerPixel / 8;
  // These checks must come before the pixel loop, which indexes the file without testing again.
  if (format != 2 || (pixelBytes != 3 && pixelBytes != 4) || bytesPerLine < width * pixelBytes ||
      data + static_cast<size_t>(bytesPerLine) * height > b.size()) {
    error = "unexpected xwd layout: format " + std::to_string(format) + ", " +
            std::to_string(bitsPerPixel) + " bits, " + std::to_string(b.size()) + " bytes";
    return false;
  }
  shot.width = static_cast<int32_t>(width);
  shot.height = static_cast<int32_t>(height);
  shot.pixels.resize(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p =
          reinterpret_cast<const uint8_t*>(b.data() + data + static_cast<size_t>(y) * bytesPerLine +
                                           static_cast<size_t>(x) * pixelBytes);
      uint32_t v = 0;
      for (uint32_t i = 0; i < pixelBytes; ++i) {
        // With byteOrder 0 the bytes 33 22 11 (hex) give 0x112233; otherwise the bytes 11 22 33
        // give the same value.
        v |= static_cast<uint32_t>(p[byteOrder == 0 ? i : pixelBytes - 1 - i]) << (8 * i);
      }
      uint32_t r = (v & red) >> Shift(red), g = (v & green) >> Shift(green),
               bl = (v & blue) >> Shift(blue);
      // The packing relies on masks of eight bits for each colour.
      shot.pixels[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | bl;
    }
  }
  return true;
}

bool SaveScreenshotBmp(const Screenshot& shot, const std::string& path) {
  // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 and takes 16.
  uint32_t stride = (static_cast<uint32_t>(shot.width) * 3 + 3) & ~3u;
  std::string f = "BM";
  // Appends the low `n` bytes of `v`, lowest first, as BMP fields require.
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  // The pixels start at 54, after a file header of 14 bytes and an info header of 40.
  put(54 + stride * shot.height, 4), put(0, 4), put(54, 4), put(40, 4), put(shot.width, 4),
      put(shot.height, 4);
  put(1, 2), put(24, 2), put(0, 4), put(stride * shot.height, 4), put(0, 4), put(0, 4), put(0, 4),
      put(0, 4);
  // A positive height means that rows are stored bottom to top, so the last row goes first, each
  // pixel as blue, green, red.
  for (int32_t y = shot.height - 1; y >= 0; --y) {
    std::string row;
    for (int32_t x = 0; x < shot.width; ++x) {
      uint32_t c = shot.At(x, y);
      row.push_back(static_cast<char>(c & 0xFF));
      row.push_back(static_cast<char>((c >> 8) & 0xFF));
      row.push_back(static_cast<char>((c >> 16) & 0xFF));
    }
    row.resize(stride, '\0');
    f += row;
  }
  std::ofstream out(path, std::ios::binary);
  out << f;
  return static_cast<bool>(out);
}
