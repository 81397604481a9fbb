#pragma once
// The steps of the XML reader: declaration, element, attribute and entity
// decoding over a text cursor, each returning its parse code (XmlCodes.h).
// Used by CBXmlDocument only. One thread.

#include "documents/CBTextCursor.h"
#include "documents/CBXmlNode.h"

class CBXmlParser {
 public:
  // Parses an optional declaration at the cursor; on success (0) the cursor
  // stands after it.
  static int ParseDeclaration(CBTextCursor& cursor, const char*& version, const char*& encoding);
  // Parses one element (with comments before it) into `node`; `depth` counts
  // the elements that enclose it.
  static int ParseElement(CBTextCursor& cursor, CBXmlNode& node, int depth);
  // Decodes the five predefined entities in place; false on any other "&".
  static bool DecodeEntities(char* text);

 private:
  // The codes of one name="value" pair, which the declaration and start
  // tags read alike.
  struct PairCodes {
    int nameMissing;
    int equalsExpected;
    int openQuoteExpected;
    int closeQuoteMissing;
  };
  static int ReadPair(CBTextCursor& cursor, const PairCodes& codes, char*& name, char*& value);
  static int ParseAttribute(CBTextCursor& cursor, CBXmlNode& node);
  static int ParseTextContent(CBTextCursor& cursor, CBXmlNode& node, char* contentStart);
  static int ParseChildren(CBTextCursor& cursor, CBXmlNode& node, int depth);
};
