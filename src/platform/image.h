#pragma once
// Image decoding: any file the image library reads (PNG, JPEG, GIF, BMP ...)
// into a 32-bit picture. Any thread.

#include <string>

#include "platform/picture.h"

namespace platform {

// False when the file cannot be read or decoded, or states a size beyond
// 16384 pixels a side or 64 Mpixel in all; `picture` is then empty.
bool DecodeImageFile(const std::string& path, Picture& picture);

}  // namespace platform
