#include "system/RegistryCommands.h"

#include <cstring>
#include <optional>

#include "base/Text.h"
#include "system/CBRegKey.h"
#include "system/DwordText.h"
#include "system/PageText.h"
#include "system/RegistryPath.h"
#include "system/RegistrySubtree.h"

using namespace platform::registry;

namespace {

constexpr uint32_t kValueBufferBytes = 4096;
constexpr size_t kNameBufferChars = 4096;

bool Resolve(const std::string& path, KeyHandle* root, std::string* subKey) {
  return ResolveRegistryPath(CText(path), root, subKey);
}

// A subkey path of nothing but separators names the root key itself.
bool NamesRootKey(const std::string& subKey) {
  return subKey.find_first_not_of('\\') == std::string::npos;
}

void AppendItem(std::string& data, bool& first, const char* kind, const std::string& name) {
  data += first ? "\r\n" : ",\r\n";
  data += "{type:\"";
  data += kind;
  data += "\", name:\"";
  data += EventDataString(name);
  data += "\"}";
  first = false;
}

}  // namespace

CommandAnswer AppRegCreateKey(const std::string& path) {
  KeyHandle root = 0;
  std::string subKey;
  if (!Resolve(path, &root, &subKey)) return {"2", ""};
  CBRegKey key;
  return {key.Create(root, subKey) ? "0" : "1", ""};
}

CommandAnswer AppRegDeleteKey(const std::string& path) {
  KeyHandle root = 0;
  std::string subKey;
  if (!Resolve(path, &root, &subKey)) return {"2", ""};
  // A root key cannot be deleted, and walking its subtree first would wipe
  // every key below it (the launcher's own among them) before that failure:
  // refused as a key that could not be opened, with nothing deleted.
  if (NamesRootKey(subKey)) return {"1", ""};
  return {DeleteRegistrySubtree(root, subKey) ? "0" : "1", ""};
}

CommandAnswer AppRegGetChild(const std::string& path) {
  KeyHandle root = 0;
  std::string subKey;
  if (!Resolve(path, &root, &subKey)) return {"2", ""};
  CBRegKey key;
  if (!key.Open(root, subKey)) return {"1", ""};
  std::string data = "{child:[";
  bool first = true;
  std::string name;
  // A name that would not fit the enumeration buffer ends the list, as any
  // other failure does.
  for (uint32_t i = 0; EnumRegKey(key.Handle(), i, &name) == kErrorSuccess; ++i) {
    if (PageLength(name) >= kNameBufferChars) break;
    AppendItem(data, first, "key", name);
  }
  for (uint32_t i = 0; EnumRegValue(key.Handle(), i, &name, nullptr, nullptr) == kErrorSuccess;
       ++i) {
    if (PageLength(name) >= kNameBufferChars) break;
    AppendItem(data, first, "value", name);
  }
  data += "\r\n]}";
  return {"0", data};
}

CommandAnswer AppRegCreateValue(const std::string& path, const std::string& name,
                                const std::string& type, const std::string& data) {
  KeyHandle root = 0;
  std::string subKey;
  if (!Resolve(path, &root, &subKey)) return {"4", ""};
  CBRegKey key;
  if (!key.Open(root, subKey)) return {"3", ""};
  const std::string typeName = CText(type);
  const bool isText = typeName == "REG_SZ";
  if (!isText && typeName != "REG_DWORD" && typeName != "REG_DWORD_LITTLE_ENDIAN") {
    return {"2", ""};
  }
  // A name longer than appRegGetChild lists would be a value the page can
  // write but never find again.
  if (PageLength(CText(name)) >= kNameBufferChars) return {"1", ""};
  long rc;
  if (isText) {
    std::string text = CText(data);
    // appRegGetValue reads into kValueBufferBytes: a longer text would be
    // written and then never given back.
    if (text.size() + 1 > kValueBufferBytes) return {"1", ""};
    rc = SetRegValue(key.Handle(), CText(name), kRegSz,
                     reinterpret_cast<const uint8_t*>(text.c_str()),
                     static_cast<uint32_t>(text.size() + 1));
  } else {
    std::optional<uint32_t> number = DwordFromText(CText(data));
    if (!number) return {"1", ""};
    const uint32_t value = *number;
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    rc = SetRegValue(key.Handle(), CText(name), kRegDword, bytes, sizeof bytes);
  }
  return {rc == kErrorSuccess ? "0" : "1", ""};
}

CommandAnswer AppRegDeleteValue(const std::string& path, const std::string& name) {
  KeyHandle root = 0;
  std::string subKey;
  if (!Resolve(path, &root, &subKey)) return {"3", ""};
  CBRegKey key;
  if (!key.Open(root, subKey)) return {"2", ""};
  return {DeleteRegValue(key.Handle(), CText(name)) == kErrorSuccess ? "0" : "1", ""};
}

CommandAnswer AppRegGetValue(const std::string& path, const std::string& name) {
  KeyHandle root = 0;
  std::string subKey;
  if (!Resolve(path, &root, &subKey)) return {"3", ""};
  CBRegKey key;
  if (!key.Open(root, subKey)) return {"2", ""};
  uint8_t buffer[kValueBufferBytes] = {};
  uint32_t size = sizeof buffer;
  uint32_t type = kRegNone;
  if (QueryRegValue(key.Handle(), CText(name), &type, buffer, &size) != kErrorSuccess)
    return {"1", ""};
  if (type == kRegSz) {
    const char* text = reinterpret_cast<const char*>(buffer);
    return {"0", "{type:\"REG_SZ\", value:\"" +
                     EventDataString(std::string(text, strnlen(text, size))) + "\"}"};
  }
  if (type == kRegDword) {
    uint32_t value = uint32_t{buffer[0]} | uint32_t{buffer[1]} << 8 | uint32_t{buffer[2]} << 16 |
                     uint32_t{buffer[3]} << 24;
    return {"0", Format("{type:\"REG_DWORD\", value:%u}", value)};
  }
  return {"4", ""};
}
