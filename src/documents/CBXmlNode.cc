/*
 * Looks up attributes and children by linear search in stored order, so a single lookup gives the
 * first of several equal names. Returned nodes and attributes stay owned by this node, and Clear
 * ends their validity. An absent name or an index past the end gives null.
 */
#include "documents/CBXmlNode.h"

#include <cstring>

namespace {
// A null never matches, not even another null, so unnamed entries are passed over.
bool SameName(const char* a, const char* b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}
}  // namespace

const CBXmlAttribute* CBXmlNode::GetAttribute(const char* name) const {
  for (const auto& attribute : m_attributes) {
    if (SameName(attribute->name, name)) return attribute.get();
  }
  return nullptr;
}

const char* CBXmlNode::GetAttributeValue(const char* name) const {
  const CBXmlAttribute* attribute = GetAttribute(name);
  return attribute != nullptr ? attribute->value : nullptr;
}

CBXmlNode* CBXmlNode::GetChild(const char* name) const {
  for (const auto& child : m_children) {
    if (SameName(child->m_name, name)) return child.get();
  }
  return nullptr;
}

CBXmlNode* CBXmlNode::GetChild(size_t index) const {
  return index < m_children.size() ? m_children[index].get() : nullptr;
}

size_t CBXmlNode::GetChildren(const char* name, std::vector<CBXmlNode*>& list) const {
  for (const auto& child : m_children) {
    if (SameName(child->m_name, name)) list.push_back(child.get());
  }
  // Counts what the list already held too: 2 earlier entries plus 3 matches give 5.
  return list.size();
}

const CBXmlAttribute* CBXmlNode::GetAttribute(size_t index) const {
  return index < m_attributes.size() ? m_attributes[index].get() : nullptr;
}

void CBXmlNode::Clear() {
  m_name = nullptr;
  m_text = nullptr;
  m_children.clear();
  m_attributes.clear();
}
