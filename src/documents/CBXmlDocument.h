#pragma once
// A parsed XML document: the root element itself plus the declaration's
// version and encoding, over one owned copy of the text (UTF-8) that the
// parser cuts in place. Input arrives as bytes (UTF-8 with or without
// byte-order mark, or UTF-16 little-endian with or without mark, which is
// decoded to UTF-8 at once). A document parses completely or the load fails;
// a failed load may leave part of a tree, so callers test the load's result.
// One thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/CBXmlNode.h"
#include "documents/XmlCodes.h"

class CBXmlDocument : public CBXmlNode {
 public:
  CBXmlDocument() = default;

  // Fewer than 4 bytes: false. FF FE first: UTF-16 LE with mark; a zero
  // second byte: UTF-16 LE without mark; otherwise UTF-8.
  bool LoadBytes(const uint8_t* bytes, size_t length);
  // `length` 0 reads up to the first zero byte; a zero byte ends the text in
  // any case. A leading byte-order mark is skipped; invalid sequences become
  // U+FFFD.
  bool LoadUtf8(const uint8_t* bytes, size_t length);
  bool LoadUtf8(const char* text, size_t length = 0) {
    return LoadUtf8(reinterpret_cast<const uint8_t*>(text), length);
  }
  // `count` 0 reads up to the terminating zero. A leading U+FEFF is skipped.
  bool LoadWide(const char16_t* text, size_t count);

  // This node when a root element was parsed, otherwise null.
  const CBXmlNode* Root() const { return m_name != nullptr ? this : nullptr; }
  // Empty when there is no declaration or no such attribute.
  const char* Version() const { return m_version; }
  const char* Encoding() const { return m_encoding; }
  // The code of the last load's parse (XmlCodes.h).
  int LastCode() const { return m_nLastCode; }

 private:
  void ClearDocument();
  bool Parse();

  const char* m_version = "";
  const char* m_encoding = "";
  std::string m_text;  // the document's own copy, cut in place by the parser
  int m_nLastCode = kXmlNoText;
};
