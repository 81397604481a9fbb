#pragma once
// Result codes of the XML reader's parse steps. A load reports only success
// or failure; CBXmlDocument::LastCode() keeps the code for diagnostics and
// tests.

enum : int {
  kXmlOk = 0,
  kXmlAttrNameMissing = 1001,
  kXmlAttrEqualsExpected = 1002,
  kXmlAttrOpenQuoteExpected = 1003,
  kXmlAttrCloseQuoteMissing = 1004,
  kXmlLessThanExpected = 2001,
  kXmlElementNameMissing = 2002,
  kXmlEmptyElementGtExpected = 2003,
  kXmlAttrsNotSeparated = 2004,
  kXmlContentLessThanExpected = 2006,
  kXmlEndTagNameMismatch = 2007,
  kXmlEndTagGtExpected = 2008,
  kXmlTextWithoutLessThan = 2009,
  kXmlTextSlashExpected = 2010,
  kXmlTextEndTagNameMismatch = 2011,
  kXmlTextEndTagGtExpected = 2012,
  kXmlCommentNotClosed = 2020,
  // Elements nested deeper than kXmlMaxDepth: refused so that no input can
  // recurse without bound.
  kXmlTooDeep = 2030,
  kXmlDeclNoAttributes = 5001,
  kXmlDeclGtExpected = 5002,
  kXmlDeclAttrNotSeparated = 5004,
  kXmlDeclAttrNameMissing = 5005,
  kXmlDeclEqualsExpected = 5006,
  kXmlDeclOpenQuoteExpected = 5007,
  kXmlDeclCloseQuoteMissing = 5008,
  kXmlDeclVersionExpected = 5009,
  kXmlDeclEncodingExpected = 5010,
  // The load did not get as far as parsing (too short, nothing decoded).
  kXmlNoText = -1,
};

inline constexpr int kXmlMaxDepth = 256;
