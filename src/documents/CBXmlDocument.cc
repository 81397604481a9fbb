#include "documents/CBXmlDocument.h"

#include "base/Text.h"
#include "documents/CBTextCursor.h"
#include "documents/CBXmlParser.h"

namespace {

// UTF-8 decoding up to `length` bytes or the first zero byte; every
// malformed, overlong or surrogate sequence becomes one U+FFFD, so the
// document's text is always valid UTF-8.
std::string DecodeUtf8(const uint8_t* bytes, size_t length) {
  std::string out;
  out.reserve(length);
  size_t i = 0;
  while (i < length && bytes[i] != 0) {
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07u, minimum = 0x10000;
    } else {
      AppendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    size_t taken = 1;
    while (taken <= extra && i + taken < length && (bytes[i + taken] & 0xC0) == 0x80) {
      cp = (cp << 6) | (bytes[i + taken] & 0x3Fu);
      ++taken;
    }
    if (taken <= extra || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, cp);
    }
    i += taken;
  }
  return out;
}

// UTF-16 code units (by `unitAt`) up to `count` or the first zero unit, to
// UTF-8; a lone surrogate becomes U+FFFD.
template <typename UnitAt>
std::string DecodeUtf16(UnitAt unitAt, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t unit = unitAt(i);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
      uint32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, unit);  // lone surrogates come out as U+FFFD
  }
  return out;
}

size_t Utf16Length(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

void CBXmlDocument::ClearDocument() {
  Clear();
  m_version = "";
  m_encoding = "";
  m_text.clear();
  m_nLastCode = kXmlNoText;
}

bool CBXmlDocument::LoadBytes(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length < 4) {
    ClearDocument();
    return false;
  }
  if (bytes[1] != 0 && !(bytes[0] == 0xFF && bytes[1] == 0xFE)) return LoadUtf8(bytes, length);
  // UTF-16 little-endian, with or without mark (LoadWide's rule skips it).
  // Units are read byte by byte: the input need not be aligned.
  size_t count = length / 2;
  ClearDocument();
  auto unitAt = [bytes](size_t i) {
    return static_cast<uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };
  size_t start = (unitAt(0) == 0xFEFF) ? 1 : 0;
  if (count - start < 4) return false;
  m_text = DecodeUtf16([&](size_t i) { return unitAt(start + i); }, count - start);
  return Parse();
}

bool CBXmlDocument::LoadUtf8(const uint8_t* bytes, size_t length) {
  ClearDocument();
  if (bytes == nullptr) return false;
  if (length == 0) {
    while (bytes[length] != 0) ++length;
  }
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    length -= 3;
  }
  m_text = DecodeUtf8(bytes, length);
  if (m_text.empty()) return false;
  return Parse();
}

bool CBXmlDocument::LoadWide(const char16_t* text, size_t count) {
  ClearDocument();
  if (text == nullptr) return false;
  if (count == 0) count = Utf16Length(text);
  if (count > 0 && text[0] == 0xFEFF) {
    ++text;
    --count;
  }
  if (count < 4) return false;
  m_text = DecodeUtf16([text](size_t i) { return static_cast<uint32_t>(text[i]); }, count);
  return Parse();
}

bool CBXmlDocument::Parse() {
  CBTextCursor cursor(m_text.data());
  cursor.SkipWhiteSpace();
  m_nLastCode = CBXmlParser::ParseDeclaration(cursor, m_version, m_encoding);
  if (m_nLastCode == kXmlOk) m_nLastCode = CBXmlParser::ParseElement(cursor, *this, 0);
  return m_nLastCode == kXmlOk;
}
