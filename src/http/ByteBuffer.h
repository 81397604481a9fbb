#pragma once
// A response body in memory.

#include <cstdint>
#include <vector>

using ByteBuffer = std::vector<uint8_t>;
