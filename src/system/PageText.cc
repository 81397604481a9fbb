#include "system/PageText.h"

std::string CText(const std::string& text) {
  return text.substr(0, text.find('\0'));
}

size_t PageLength(const std::string& text) {
  size_t units = 0;
  // One unit per UTF-8 lead byte, two for characters beyond the 16-bit range.
  for (unsigned char c : text) units += ((c & 0xC0) != 0x80) + (c >= 0xF0);
  return units;
}
