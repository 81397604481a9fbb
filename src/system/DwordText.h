#pragma once
// The number a page's kRegDword text stands for, read the way the C
// library's string-to-long conversion in base 10 reads it on a platform
// with 32-bit longs.

#include <cstdint>
#include <string_view>

// Leading white space skipped, an optional sign, then the digits up to the
// first non-digit; no digits give 0, values out of range saturate to the
// 32-bit limits.
int32_t ParseDwordText(std::string_view text);
