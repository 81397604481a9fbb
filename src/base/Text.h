#pragma once
// Small text helpers shared by every folder. Texts are UTF-8; comparisons
// "without regard to case" fold ASCII letters only.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/PrintfFormat.h"

std::string TrimBlanks(std::string_view text);
char ToLowerAscii(char c);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// printf into a std::string.
std::string Format(const char* format, ...) VANTEXOR_PRINTF(1, 2);
std::string FormatV(const char* format, va_list args) VANTEXOR_PRINTF(1, 0);
// The value of one hexadecimal digit (either letter case), or -1.
int HexDigitValue(char c);
// `text` made safe to stand between the double quotes of a page event's
// data: quote, backslash and control characters escaped as a script string
// literal escapes them ("\"", "\\", "\n", "\u001f"), everything else
// unchanged, so a text without them comes back byte for byte.
std::string EventDataString(std::string_view text);
// A text as an XML attribute value between double quotes: & < > " and '
// as their entities, everything else unchanged.
std::string XmlAttributeText(std::string_view text);
// Appends the UTF-8 form of a code point (U+FFFD for invalid ones).
void AppendUtf8(std::string& out, uint32_t codePoint);

// Calls `pair(name, value offset, value length)` for every "name=value" pair
// of `text`: pairs separated by `separator`, the characters of `blanks`
// before a name skipped, the name up to the first "=", the value up to the
// next separator. A pair without "=" is passed over.
void ForEachNamedValue(
    std::string_view text, char separator, std::string_view blanks,
    const std::function<void(std::string_view name, size_t at, size_t length)>& pair);
