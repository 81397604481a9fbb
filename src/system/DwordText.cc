/*
 * Converts in one pass: blanks, one sign, digits into a 64-bit magnitude, then the sign and the
 * clamp to 32 bits.
 */
#include "system/DwordText.h"

#include <limits>

int32_t ParseDwordText(std::string_view text) {
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The magnitude stops growing one past the largest in either direction.
  constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 2;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits past the cap are still consumed but no longer added, so a long run cannot overflow:
    // 4294967295 ends at the cap 2147483649 and returns 2147483647, while -2147483648 stays exact.
    if (magnitude < kCap) magnitude = magnitude * 10 + (text[i] - '0');
  }
  if (magnitude > kCap) magnitude = kCap;
  int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
