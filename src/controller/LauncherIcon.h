#pragma once
// The launcher's icon (icon 128): the window's big and small icon, drawn at
// build time at 16, 32 and 48 pixels and embedded as pixels.

#include <vector>

#include "platform/picture.h"

inline constexpr int kLauncherIconId = 128;

struct LauncherIconImage {
  int size;                     // width and height
  const unsigned char* pixels;  // size * size * 4 bytes: B, G, R, A, rows top down
};
extern const LauncherIconImage kLauncherIconImages[];
extern const unsigned long kLauncherIconImageCount;

// The icon at each of its sizes, smallest first.
std::vector<platform::Picture> LoadLauncherIcon();
