// Feeds arbitrary bytes to the XML reader and walks whatever tree it built,
// so that every name, value and text pointer is read to its end.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "documents/CBXmlDocument.h"

namespace {

size_t Touch(const char* text) {
  return text != nullptr ? std::strlen(text) : 0;
}

size_t Walk(const CBXmlNode& node) {
  size_t sum = Touch(node.Name()) + Touch(node.Text());
  for (size_t i = 0; i < node.GetAttributeCount(); ++i) {
    const CBXmlAttribute* attribute = node.GetAttribute(i);
    sum += Touch(attribute->name) + Touch(attribute->value);
    if (node.GetAttribute(attribute->name) == nullptr) __builtin_trap();
  }
  for (size_t i = 0; i < node.GetChildCount(); ++i) {
    const CBXmlNode* child = node.GetChild(i);
    if (child == nullptr || child->Name() == nullptr) __builtin_trap();
    if (node.GetChild(child->Name()) == nullptr) __builtin_trap();
    sum += Walk(*child);
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CBXmlDocument doc;
  bool loaded = doc.LoadBytes(data, size);
  // A failed load may leave part of a tree: walk it as well.
  volatile size_t sum = Walk(doc) + Touch(doc.Version()) + Touch(doc.Encoding());
  if (loaded && (doc.Root() == nullptr || doc.LastCode() != 0)) __builtin_trap();
  (void)sum;
  return 0;
}
