/*
 * Reads the four parts in a single pass and returns 0 as soon as the form breaks.
 */
#include "documents/DottedIPv4.h"

#include <cstring>

uint32_t ParseDottedIPv4(const char* text) {
  if (text == nullptr) return 0;
  uint8_t parts[4];
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *text++ != '.') return 0;
    int digits = 0;
    unsigned value = 0;
    while (*text >= '0' && *text <= '9') {
      value = value * 10 + static_cast<unsigned>(*text++ - '0');
      // Stopping at a fourth digit also refuses "0001"; shorter leading zeros are plain decimal,
      // "010" being 10.
      if (++digits > 3 || value > 255) return 0;
    }
    if (digits == 0) return 0;
    parts[part] = static_cast<uint8_t>(value);
  }
  if (*text != 0) return 0;
  // Network byte order: the first part is the first byte in memory.
  uint32_t address;
  std::memcpy(&address, parts, sizeof address);
  return address;
}
