#pragma once
// The number a page's REG_DWORD text stands for. The whole text must be
// one decimal number, optionally after white space and with a sign:
// "-2147483648" to "4294967295". A negative number is written as its
// 32-bit two's-complement pattern ("-1" reads back as 4294967295), as the
// signed conversion pages were written for stores it. Anything else
// ("4294967296", "0x10", "12ab", "abc", "") is no REG_DWORD: nullopt, and
// the command refuses it instead of storing a clamped or partial number.

#include <cstdint>
#include <optional>
#include <string_view>

std::optional<uint32_t> DwordFromText(std::string_view text);
