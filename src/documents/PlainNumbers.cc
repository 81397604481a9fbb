/*
 * ReadMagnitude scans blanks, sign and digits into a magnitude capped at a limit its caller picks,
 * and the public functions fit that and the sign into their own types. Null gives 0, and whatever
 * follows the digits is ignored: "12px" reads as 12.
 */
#include "documents/PlainNumbers.h"

#include <limits>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  // A digit too large for the base also gives -1, so "a" ends a decimal number.
  return value < base ? value : -1;
}

// The magnitude of the leading digits, saturated at `limit`, and the sign.
uint64_t ReadMagnitude(const char* text, int base, uint64_t limit, bool& negative) {
  negative = false;
  if (text == nullptr) return 0;
  while (IsBlank(*text)) ++text;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      DigitValue(text[2], 16) >= 0) {
    text += 2;
  }
  uint64_t value = 0;
  for (int digit; (digit = DigitValue(*text, base)) >= 0; ++text) {
    // Tested by division so that the product cannot overflow. With limit 2147483648 and value
    // 214748364, a digit 8 still fits and a 9 saturates; once at the limit, the value stays there.
    if (value > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      value = limit;
    } else {
      value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
  }
  return value;
}

template <typename T>
T SignedDecimal(const char* text) {
  using Limits = std::numeric_limits<T>;
  bool negative = false;
  // One more than the maximum, so that the minimum is reachable.
  uint64_t limit = static_cast<uint64_t>(Limits::max()) + 1;
  uint64_t magnitude = ReadMagnitude(text, 10, limit, negative);
  if (negative)
    return magnitude >= limit ? Limits::min() : static_cast<T>(-static_cast<T>(magnitude));
  return magnitude >= limit ? Limits::max() : static_cast<T>(magnitude);
}

}  // namespace

int32_t PlainDecimal(const char* text) {
  return SignedDecimal<int32_t>(text);
}

int64_t PlainDecimal64(const char* text) {
  return SignedDecimal<int64_t>(text);
}

uint32_t PlainHex(const char* text) {
  bool negative = false;
  uint64_t magnitude = ReadMagnitude(text, 16, std::numeric_limits<uint32_t>::max(), negative);
  uint32_t value = static_cast<uint32_t>(magnitude);
  // "-1" gives 0xFFFFFFFF.
  return negative ? 0u - value : value;
}
