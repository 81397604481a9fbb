/*
 * Recursive descent over a text cursor: ParseElement reads a start tag, passes its attributes to
 * ParseAttribute and its content to ParseTextContent or ParseChildren, and ParseChildren calls
 * ParseElement again for each child. Names, values and texts are pointers into the document's
 * buffer, so that buffer must outlive the nodes. Steps that look ahead work on a copy of the
 * cursor and assign it back once they succeed. The first nonzero code ends the parse and is handed
 * up unchanged, with the node left partly filled.
 */
#include "documents/CBXmlParser.h"

#include <cstring>
#include <memory>

#include "documents/XmlCodes.h"

int CBXmlParser::ReadPair(CBTextCursor& cursor, const PairCodes& codes, char*& name, char*& value) {
  name = cursor.ReadName('=');
  if (name == nullptr || name[0] == 0) return codes.nameMissing;
  // The name ended either at the "=", which is then already consumed, or at white space, as in a =
  // "1", where the "=" is still ahead.
  if (!cursor.StoppedAt()) {
    cursor.SkipWhiteSpace();
    if (cursor.Next() != '=') return codes.equalsExpected;
  }
  cursor.SkipWhiteSpace();
  if (cursor.Next() != '"') return codes.openQuoteExpected;
  value = cursor.ReadUntil('"');
  if (value == nullptr) return codes.closeQuoteMissing;
  return kXmlOk;
}

int CBXmlParser::ParseDeclaration(CBTextCursor& cursor, const char*& version,
                                  const char*& encoding) {
  // A second cursor, so that the main one stays put when there is none.
  CBTextCursor decl(cursor);
  if (!decl.Match("<?xml")) return kXmlOk;
  int attributes = 0;
  for (;;) {
    size_t skipped = decl.SkipWhiteSpace();
    if (decl.Is('?')) {
      if (attributes == 0) return kXmlDeclNoAttributes;
      decl.Advance();
      decl.SkipWhiteSpace();
      if (decl.Next() != '>') return kXmlDeclGtExpected;
      cursor = decl;
      return kXmlOk;
    }
    if (skipped == 0) return kXmlDeclAttrNotSeparated;
    static const PairCodes kDeclCodes = {kXmlDeclAttrNameMissing, kXmlDeclEqualsExpected,
                                         kXmlDeclOpenQuoteExpected, kXmlDeclCloseQuoteMissing};
    char* name = nullptr;
    char* value = nullptr;
    int code = ReadPair(decl, kDeclCodes, name, value);
    if (code != kXmlOk) return code;
    // The order is fixed: the first pair must be "version" and any later one "encoding", so
    // "standalone" is refused.
    if (attributes == 0) {
      if (std::strcmp(name, "version") != 0) return kXmlDeclVersionExpected;
      version = value;
    } else {
      if (std::strcmp(name, "encoding") != 0) return kXmlDeclEncodingExpected;
      encoding = value;
    }
    ++attributes;
  }
}

int CBXmlParser::ParseElement(CBTextCursor& cursor, CBXmlNode& node, int depth) {
  // Checked before anything is consumed: an element inside 255 others is read, one inside 256 is
  // not.
  if (depth >= kXmlMaxDepth) return kXmlTooDeep;
  for (;;) {
    cursor.SkipWhiteSpace();
    if (cursor.Next() != '<') return kXmlLessThanExpected;
    if (!cursor.Match("!--")) break;
    if (cursor.ReadUntilString("-->") == nullptr) return kXmlCommentNotClosed;
  }

  // A name ends at white space or ">": a "/" right after it belongs to it.
  char* name = cursor.ReadName('>');
  if (name == nullptr || name[0] == 0) return kXmlElementNameMissing;
  node.m_name = name;

  // A name that stopped at ">" has already consumed the end of the start tag, so there are no
  // attributes to look for.
  if (!cursor.StoppedAt()) {
    for (;;) {
      size_t skipped = cursor.SkipWhiteSpace();
      if (cursor.Is('/')) {
        cursor.Advance();
        cursor.SkipWhiteSpace();
        if (cursor.Next() != '>') return kXmlEmptyElementGtExpected;
        return kXmlOk;
      }
      if (cursor.Is('>')) {
        cursor.Advance();
        break;
      }
      // The first attribute is exempt, because a tag name that did not stop at ">" ended at white
      // space.
      if (!node.m_attributes.empty() && skipped == 0) return kXmlAttrsNotSeparated;
      int code = ParseAttribute(cursor, node);
      if (code != kXmlOk) return code;
    }
  }

  // Taken before the white space is skipped, so that a text keeps its leading blanks. The first
  // character after them decides: in <a>  </a> it is "<", so ParseChildren meets the end tag at
  // once and the text stays null.
  char* contentStart = cursor.Position();
  cursor.SkipWhiteSpace();
  if (!cursor.Is('<')) return ParseTextContent(cursor, node, contentStart);
  return ParseChildren(cursor, node, depth);
}

int CBXmlParser::ParseTextContent(CBTextCursor& cursor, CBXmlNode& node, char* contentStart) {
  CBTextCursor end(cursor);
  if (end.ReadUntil('<') == nullptr) return kXmlTextWithoutLessThan;
  end.SkipWhiteSpace();
  // Text and child elements cannot be mixed: <a>x<b/></a> fails here, because "b" follows the "<"
  // instead of "/".
  if (end.Next() != '/') return kXmlTextSlashExpected;
  if (!end.Match(node.m_name)) return kXmlTextEndTagNameMismatch;
  end.SkipWhiteSpace();
  if (end.Next() != '>') return kXmlTextEndTagGtExpected;
  end.SkipWhiteSpace();
  cursor = end;
  // ReadUntil cut the text at the "<": it keeps its surrounding white space.
  node.m_text = contentStart;
  return kXmlOk;
}

int CBXmlParser::ParseChildren(CBTextCursor& cursor, CBXmlNode& node, int depth) {
  for (;;) {
    // Telling an end tag from a child takes a look past the "<". The copy leaves the main cursor
    // on it, where ParseElement expects to start.
    CBTextCursor look(cursor);
    if (look.Next() != '<') return kXmlContentLessThanExpected;
    look.SkipWhiteSpace();
    if (look.Is('/')) {
      look.Advance();
      // Match compares only as many characters as the name has; </ab> closing <a> passes here and
      // fails at the ">" test.
      if (!look.Match(node.m_name)) return kXmlEndTagNameMismatch;
      look.SkipWhiteSpace();
      if (look.Next() != '>') return kXmlEndTagGtExpected;
      look.SkipWhiteSpace();
      cursor = look;
      return kXmlOk;
    }
    auto child = std::make_unique<CBXmlNode>();
    int code = ParseElement(cursor, *child, depth + 1);
    if (code != kXmlOk) return code;
    // Attached only once it is complete; a child that fails is freed with everything below it.
    node.m_children.push_back(std::move(child));
    cursor.SkipWhiteSpace();
  }
}

int CBXmlParser::ParseAttribute(CBTextCursor& cursor, CBXmlNode& node) {
  static const PairCodes kAttrCodes = {kXmlAttrNameMissing, kXmlAttrEqualsExpected,
                                       kXmlAttrOpenQuoteExpected, kXmlAttrCloseQuoteMissing};
  char* name = nullptr;
  char* value = nullptr;
  int code = ReadPair(cursor, kAttrCodes, name, value);
  if (code != kXmlOk) return code;
  // An unknown entity drops the attribute; the document still loads.
  if (!DecodeEntities(value)) return kXmlOk;
  auto attribute = std::make_unique<CBXmlAttribute>();
  attribute->name = name;
  attribute->value = value;
  node.m_attributes.push_back(std::move(attribute));
  return kXmlOk;
}

// Decoding in place works because each entity is longer than its one-character replacement. The
// output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". On false the text may be
// partly rewritten and must not be used.
bool CBXmlParser::DecodeEntities(char* text) {
  struct Entity {
    const char* name;
    size_t length;
    char replacement;
  };
  static const Entity kEntities[] = {
      {"quot;", 5, '"'}, {"amp;", 4, '&'}, {"apos;", 5, '\''}, {"lt;", 3, '<'}, {"gt;", 3, '>'},
  };
  char* in = text;
  char* out = text;  // never ahead of `in`
  for (;;) {
    while (*in != 0 && *in != '&') *out++ = *in++;
    if (*in == 0) {
      *out = 0;
      return true;
    }
    ++in;  // the "&"
    const Entity* found = nullptr;
    for (const Entity& entity : kEntities) {
      if (std::strncmp(in, entity.name, entity.length) == 0) {
        found = &entity;
        break;
      }
    }
    if (found == nullptr) return false;
    *out++ = found->replacement;
    in += found->length;
  }
}
