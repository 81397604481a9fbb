#pragma once
// The window's shape from its skin bitmap: every pixel of the transparent
// colour is cut out, every run of other pixels in a row becomes one
// rectangle, rows from the top, runs from the left. User-interface thread.

#include <cstdint>
#include <vector>

#include "controller/SkinBitmap.h"
#include "platform/geometry.h"

// `colour` has red in the lowest byte, green in the next, blue in the third.
// Depths other than 8, 16, 24 and 32 bits give an empty region.
std::vector<platform::Rect> CreateRegionFromBitmap(const SkinBitmap& bitmap, uint32_t colour);
