#pragma once
// One element of a parsed XML document: its name, its raw text content (only
// for an element whose content is text), its child elements and attributes
// in document order. Names and texts point into the document's text; the
// node owns its children and attributes. Look-ups compare names exactly
// (case-sensitive). One thread.

#include <cstddef>
#include <memory>
#include <vector>

#include "documents/CBXmlAttribute.h"

class CBXmlNode {
 public:
  CBXmlNode() = default;
  virtual ~CBXmlNode() = default;
  CBXmlNode(const CBXmlNode&) = delete;
  CBXmlNode& operator=(const CBXmlNode&) = delete;

  // Null when no element has been parsed into this node.
  const char* Name() const { return m_name; }
  // Everything between the start tag and the end tag, white space included,
  // entities not decoded; null for an element with children or no content.
  const char* Text() const { return m_text; }

  const CBXmlAttribute* GetAttribute(const char* name) const;
  // The attribute's value, or null when there is no such attribute.
  const char* GetAttributeValue(const char* name) const;
  CBXmlNode* GetChild(const char* name) const;
  size_t GetChildCount() const { return m_children.size(); }
  CBXmlNode* GetChild(size_t index) const;
  // Appends every child named `name` to `list`; returns the list's new size.
  size_t GetChildren(const char* name, std::vector<CBXmlNode*>& list) const;
  size_t GetAttributeCount() const { return m_attributes.size(); }
  const CBXmlAttribute* GetAttribute(size_t index) const;

 protected:
  friend class CBXmlParser;
  void Clear();

  const char* m_name = nullptr;
  const char* m_text = nullptr;
  std::vector<std::unique_ptr<CBXmlNode>> m_children;
  std::vector<std::unique_ptr<CBXmlAttribute>> m_attributes;
};
