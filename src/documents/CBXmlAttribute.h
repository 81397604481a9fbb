#pragma once
// One attribute of an XML element: name and decoded value, both pointing
// into the owning document's text. Valid while the document lives and is not
// loaded again.

struct CBXmlAttribute {
  const char* name = nullptr;
  const char* value = nullptr;
};
