// Image decoding over GdkPixbuf.

#include "platform/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

namespace platform {

namespace {

// The picture comes from outside, and a few kilobytes of file can claim any
// size. Sides as the skin bitmap allows them; 64 Mpixel holds more than an
// 8K screen, yet keeps each of the few 32-bit copies the skin makes of it at
// 256 MB.
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t{64} << 20;

// The size the file states, read without decoding it.
bool SizeIsAcceptable(const std::string& path) {
  int width = 0, height = 0;
  if (gdk_pixbuf_get_file_info(path.c_str(), &width, &height) == nullptr) return false;
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         int64_t{width} * height <= kMaxPixels;
}

}  // namespace

bool DecodeImageFile(const std::string& path, Picture& picture) {
  picture = Picture{};
  if (!SizeIsAcceptable(path)) return false;
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (pixbuf == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  // Animations and odd layouts are flattened to 8-bit RGB(A) first.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(pixbuf);
  if (rgba == nullptr) return false;
  int width = gdk_pixbuf_get_width(rgba), height = gdk_pixbuf_get_height(rgba);
  int rowstride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* data = gdk_pixbuf_read_pixels(rgba);
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const guchar* from = data + static_cast<size_t>(y) * rowstride;
    uint8_t* to = picture.pixels.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      to[3] = from[3];
    }
  }
  g_object_unref(rgba);
  return width > 0 && height > 0;
}

}  // namespace platform
