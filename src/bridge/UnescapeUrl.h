#pragma once
// Decoding of command URL values in place. "%XX" gives the one character of
// that code (U+0000 to U+00FF), "%uXXXX" one UTF-16 code unit (a high and a
// low surrogate in a row join into one character, a lone one becomes
// U+FFFD); everything else, "+" included, is copied. The result is UTF-8.

#include <cstddef>
#include <string>

// Returns the decoded length in bytes, or 0 when a "%" is not followed by
// the hexadecimal digits it needs. Decoding stops there and the rest of the
// value stays as it was written. A decoded U+0000 ends the value.
size_t UnescapeUrl(std::string& text);
