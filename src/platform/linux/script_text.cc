/*
 * Builds JavaScript source text that calls a named function on `window` with four string
 * arguments. The name and the arguments each pass through JsStringLiteral, which decodes UTF-8 and
 * writes pure ASCII, so they cannot end their literal early. The script evaluates to false when
 * `window` has no such function and to true after the call.
 */
#include "platform/script_text.h"

#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

// The next code point of UTF-8 `text` at `pos`, or U+FFFD for one bad byte.
uint32_t NextCodePoint(std::string_view text, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(pos);
  size_t length;
  uint32_t cp;
  uint32_t min;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return 0xFFFD;
  }
  if (pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so a valid character right after a broken sequence is still
      // read.
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += length;
  return cp;
}

void AppendUnit(std::string& out, uint32_t unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
  out += buffer;
}

}  // namespace

std::string JsStringLiteral(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t cp = NextCodePoint(text, pos);
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      AppendUnit(out, cp);
    } else {
      cp -= 0x10000;
      AppendUnit(out, 0xD800 + (cp >> 10));
      AppendUnit(out, 0xDC00 + (cp & 0x3FF));
    }
  }
  out += '"';
  return out;
}

std::string ScriptCallText(std::string_view name, const std::array<std::string, 4>& args) {
  std::string script =
      "(function(w,n,a,b,c,d){if(typeof w[n]!=='function')return false;w[n](a,b,c,d);return true;})"
      "(window,";
  script += JsStringLiteral(name);
  for (const std::string& arg : args) {
    script += ',';
    script += JsStringLiteral(arg);
  }
  script += ')';
  return script;
}

}  // namespace platform
