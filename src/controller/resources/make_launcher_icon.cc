// Draws the launcher's icon (icon 128): a rounded blue tile with a rim and
// the gold ring emblem of the start-up picture, at 16, 32 and 48 pixels,
// 32 bits per pixel with alpha, and writes the pixels into a C++ source;
// with a folder it also writes the desktop's icon files, SIZE.png at 16, 32,
// 48, 64, 128 and 256 pixels:
// make_launcher_icon OUTPUT.cc [PNG-FOLDER]
//
// Each size is drawn on its own rather than scaled from the largest, so
// that the ring stays a clean ring at 16 pixels instead of a blur.

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kSizes[] = {16, 32, 48};
constexpr int kPngSizes[] = {16, 32, 48, 64, 128, 256};
constexpr int kSamples = 4;  // per pixel and axis, for smooth edges

struct Rgba {
  double r, g, b, a;
};

// Distance of (x, y) from the rounded square of side 1 centred at 0.5, with
// corner radius `radius`: negative inside.
double TileDistance(double x, double y, double radius) {
  double half = 0.5 - radius;
  double dx = std::fabs(x - 0.5) - half;
  double dy = std::fabs(y - 0.5) - half;
  double outside = std::hypot(dx > 0 ? dx : 0, dy > 0 ? dy : 0);
  double inside = dx > dy ? dx : dy;
  return (inside < 0 ? inside : 0) + outside - radius;
}

// The colour at (x, y) in the unit square; alpha 0 outside the tile.
Rgba Sample(double x, double y, int size) {
  // At the small size a pixel is a larger share of the picture: the rim and
  // the ring are kept at least a pixel wide.
  const double pixel = 1.0 / size;
  const double margin = size <= 16 ? 0.0 : 0.03;
  double edge =
      TileDistance((x - margin) / (1 - 2 * margin), (y - margin) / (1 - 2 * margin), 0.22);
  if (edge > 0) return {0, 0, 0, 0};
  Rgba c{0.14 - 0.06 * y, 0.22 - 0.08 * y, 0.42 - 0.12 * y, 1};  // deep blue, darker below
  double rim = std::fmax(0.045, 1.1 * pixel);
  if (edge > -rim) c = {0.44, 0.56, 0.82, 1};
  double d = std::hypot(x - 0.5, y - 0.5);
  double ring = std::fmax(0.085, 1.3 * pixel);
  if (d <= 0.33 && d >= 0.33 - ring) c = {0.94, 0.75, 0.25, 1};  // the ring
  if (d <= 0.12) c = {0.94, 0.75, 0.25, 1};                      // its centre
  return c;
}

// Straight (not premultiplied) B, G, R, A bytes of one size, rows top down.
std::string Draw(int size) {
  std::string out;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Rgba c = Sample((px + (sx + 0.5) / kSamples) / size, (py + (sy + 0.5) / kSamples) / size,
                          size);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      auto byte = [](double v) { return static_cast<char>(static_cast<int>(v * 255 + 0.5)); };
      if (a > 0) {
        out += byte(b / a);
        out += byte(g / a);
        out += byte(r / a);
      } else {
        out.append(3, '\0');
      }
      out += byte(a / (kSamples * kSamples));
    }
  }
  return out;
}

void Put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  out += body;
  Put32(out, static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                                         static_cast<uInt>(body.size()))));
}

// One size as an 8-bit RGBA PNG.
bool WritePng(const std::string& path, int size) {
  std::string bgra = Draw(size);
  std::string rows;
  for (int y = 0; y < size; ++y) {
    rows += '\0';  // no filter
    for (int x = 0; x < size; ++x) {
      const char* p = &bgra[(static_cast<size_t>(y) * size + x) * 4];
      rows += {p[2], p[1], p[0], p[3]};
    }
  }
  uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                9) != Z_OK) {
    return false;
  }
  packed.resize(packedSize);
  std::string header;
  Put32(header, static_cast<uint32_t>(size));
  Put32(header, static_cast<uint32_t>(size));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", "");
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_launcher_icon OUTPUT.cc [PNG-FOLDER]\n");
    return 2;
  }
  if (argc == 3) {
    for (int size : kPngSizes) {
      if (!WritePng(std::string(argv[2]) + "/" + std::to_string(size) + ".png", size)) return 1;
    }
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "// Generated by make_launcher_icon: the launcher's icon, B, G, R, A bytes.\n");
  std::fprintf(out, "#include \"controller/LauncherIcon.h\"\n\nnamespace {\n");
  for (int size : kSizes) {
    std::string pixels = Draw(size);
    std::fprintf(out, "\nconst unsigned char kIcon%d[] = {", size);
    for (size_t i = 0; i < pixels.size(); ++i) {
      std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n  " : "", static_cast<unsigned char>(pixels[i]));
    }
    std::fprintf(out, "\n};\n");
  }
  std::fprintf(out, "\n}  // namespace\n\nconst LauncherIconImage kLauncherIconImages[] = {");
  for (int size : kSizes) {
    std::fprintf(out, "%s{%d, kIcon%d}", size == kSizes[0] ? "" : ", ", size, size);
  }
  std::fprintf(out, "};\nconst unsigned long kLauncherIconImageCount = %zu;\n",
               sizeof kSizes / sizeof kSizes[0]);
  return std::fclose(out) == 0 ? 0 : 1;
}
