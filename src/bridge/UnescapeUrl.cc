#include "bridge/UnescapeUrl.h"

#include "base/Text.h"

namespace {

// The value of `count` hexadecimal digits at `pos`, or -1.
long HexAt(const std::string& text, size_t pos, size_t count) {
  if (pos + count > text.size()) return -1;
  long value = 0;
  for (size_t i = 0; i < count; ++i) {
    int digit = HexDigitValue(text[pos + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

bool IsHighSurrogate(long unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(long unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

size_t UnescapeUrl(std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c != '%') {
      out += c;
      ++pos;
      continue;
    }
    long code;
    size_t next;
    if (pos + 1 < text.size() && text[pos + 1] == 'u') {
      code = HexAt(text, pos + 2, 4);
      next = pos + 6;
      if (code >= 0 && IsHighSurrogate(code)) {
        // The second half of the pair must follow at once as "%uXXXX".
        long low = -1;
        if (next + 1 < text.size() && text[next] == '%' && text[next + 1] == 'u') {
          low = HexAt(text, next + 2, 4);
        }
        if (IsLowSurrogate(low)) {
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          next += 6;
        } else {
          code = 0xFFFD;
        }
      } else if (code >= 0 && IsLowSurrogate(code)) {
        code = 0xFFFD;
      }
    } else {
      code = HexAt(text, pos + 1, 2);
      next = pos + 3;
    }
    if (code < 0) {
      // Malformed: keep what follows as it was written.
      out.append(text, pos, std::string::npos);
      text = std::move(out);
      return 0;
    }
    if (code == 0) break;  // the value ends at a decoded zero character
    AppendUtf8(out, static_cast<uint32_t>(code));
    pos = next;
  }
  text = std::move(out);
  return text.size();
}
