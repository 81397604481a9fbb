#include "system/DwordText.h"

std::optional<uint32_t> DwordFromText(std::string_view text) {
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  // Past this the number fits neither range; further digits only confirm it.
  constexpr uint64_t kLimit = 4294967295u;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    if (magnitude > kLimit) return std::nullopt;
  }
  if (!negative) return static_cast<uint32_t>(magnitude);
  if (magnitude > 2147483648u) return std::nullopt;
  return static_cast<uint32_t>(-static_cast<int64_t>(magnitude));
}
