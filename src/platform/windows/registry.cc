#include "platform/registry.h"

#include <windows.h>

#include <cstring>
#include <mutex>

#include "platform/common/registry_names.h"
#include "platform/common/registry_values.h"
#include "platform/windows/wide.h"

// The system's own registry. Names and paths are checked as every store
// checks them; text values are UTF-8 above the platform and UTF-16 in the
// registry; a key with subkeys is refused before the system is asked, so
// that the answer is the launcher's own.
namespace platform::registry {

namespace {

using windows::Narrow;
using windows::Wide;

HKEY Native(KeyHandle key) {
  switch (key) {
    case kHkeyClassesRoot:
      return HKEY_CLASSES_ROOT;
    case kHkeyCurrentUser:
      return HKEY_CURRENT_USER;
    case kHkeyLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case kHkeyUsers:
      return HKEY_USERS;
    case kHkeyCurrentConfig:
      return HKEY_CURRENT_CONFIG;
    default:
      return reinterpret_cast<HKEY>(key);
  }
}

bool IsRoot(KeyHandle key) {
  return key == kHkeyClassesRoot || key == kHkeyCurrentUser || key == kHkeyLocalMachine ||
         key == kHkeyUsers || key == kHkeyCurrentConfig;
}

std::wstring JoinLevels(const std::vector<std::string>& levels) {
  std::string path;
  for (const std::string& level : levels) {
    if (!path.empty()) path += '\\';
    path += level;
  }
  return Wide(path);
}

bool IsText(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// UTF-8 bytes (with their zeros) as the UTF-16 bytes the registry keeps.
std::vector<uint8_t> ToRegistryText(const uint8_t* data, uint32_t size) {
  std::wstring wide = Wide(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<uint8_t> out(wide.size() * sizeof(wchar_t));
  if (!out.empty()) std::memcpy(out.data(), wide.data(), out.size());
  return out;
}

std::vector<uint8_t> FromRegistryText(const std::vector<uint8_t>& bytes) {
  std::wstring wide(bytes.size() / sizeof(wchar_t), L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
  std::string text = Narrow(wide);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The whole value, read again while it grows between the calls.
long ReadValue(HKEY key, const std::wstring& name, DWORD* type, std::vector<uint8_t>* bytes) {
  DWORD size = 256;
  for (;;) {
    bytes->resize(size);
    DWORD got = size;
    LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, type, bytes->data(), &got);
    if (rc == ERROR_MORE_DATA) {
      size = got > size ? got : size * 2;
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    bytes->resize(got);
    return kErrorSuccess;
  }
}

long OpenOrCreate(KeyHandle parent, const std::string& subKey, KeyHandle* result, bool create) {
  if (!result) return kErrorInvalidParameter;
  std::vector<std::string> levels;
  if (long rc = SplitPath(subKey, &levels); rc != kErrorSuccess) return rc;
  std::wstring path = JoinLevels(levels);
  HKEY opened = nullptr;
  LONG rc;
  // Read and write where the user may write, else reading only (the keys of
  // the machine for an ordinary user).
  for (REGSAM access : {KEY_READ | KEY_WRITE, KEY_READ}) {
    rc = create ? RegCreateKeyExW(Native(parent), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  access, nullptr, &opened, nullptr)
                : RegOpenKeyExW(Native(parent), path.c_str(), 0, access, &opened);
    if (rc != ERROR_ACCESS_DENIED) break;
  }
  if (rc != ERROR_SUCCESS) return rc;
  *result = reinterpret_cast<KeyHandle>(opened);
  return kErrorSuccess;
}

std::mutex g_sinkLock;
std::function<void(const std::string&)> g_sink;

}  // namespace

long OpenRegKey(KeyHandle parent, const std::string& subKey, KeyHandle* result) {
  return OpenOrCreate(parent, subKey, result, false);
}

long CreateRegKey(KeyHandle parent, const std::string& subKey, KeyHandle* result) {
  return OpenOrCreate(parent, subKey, result, true);
}

long CloseRegKey(KeyHandle key) {
  if (IsRoot(key)) return kErrorSuccess;
  return RegCloseKey(Native(key));
}

long QueryRegValue(KeyHandle key, const std::string& name, uint32_t* type, uint8_t* data,
                   uint32_t* size) {
  if (!size && data) return kErrorInvalidParameter;
  DWORD kind = 0;
  std::vector<uint8_t> bytes;
  if (long rc = ReadValue(Native(key), Wide(name), &kind, &bytes); rc != kErrorSuccess) return rc;
  if (IsText(kind)) bytes = FromRegistryText(bytes);
  return GiveValue(bytes, kind, type, data, size);
}

long SetRegValue(KeyHandle key, const std::string& name, uint32_t type, const uint8_t* data,
                 uint32_t size) {
  long rc = CheckValueName(name);
  if (rc != kErrorSuccess) return rc;
  if (size > kMaxValueBytes || (size > 0 && !data)) return kErrorInvalidParameter;
  std::vector<uint8_t> stored =
      IsText(type) ? ToRegistryText(data, size)
                   : std::vector<uint8_t>(data, data == nullptr ? data : data + size);
  return RegSetValueExW(Native(key), Wide(name).c_str(), 0, type,
                        stored.empty() ? nullptr : stored.data(),
                        static_cast<DWORD>(stored.size()));
}

long DeleteRegValue(KeyHandle key, const std::string& name) {
  return RegDeleteValueW(Native(key), Wide(name).c_str());
}

long DeleteRegKey(KeyHandle parent, const std::string& subKey) {
  std::vector<std::string> levels;
  if (long rc = SplitPath(subKey, &levels); rc != kErrorSuccess) return rc;
  if (levels.empty() && IsRoot(parent)) return kErrorAccessDenied;
  std::wstring path = JoinLevels(levels);
  HKEY target = nullptr;
  LONG rc = RegOpenKeyExW(Native(parent), path.c_str(), 0, KEY_READ, &target);
  if (rc != ERROR_SUCCESS) return rc;
  DWORD children = 0;
  rc = RegQueryInfoKeyW(target, nullptr, nullptr, nullptr, &children, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(target);
  if (rc != ERROR_SUCCESS) return rc;
  if (children != 0) return kErrorKeyHasChildren;
  return RegDeleteKeyW(Native(parent), path.c_str());
}

long QueryRegKeyInfo(KeyHandle key, uint32_t* subKeyCount, uint32_t* valueCount) {
  DWORD keys = 0, values = 0;
  LONG rc = RegQueryInfoKeyW(Native(key), nullptr, nullptr, nullptr, &keys, nullptr, nullptr,
                             &values, nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  if (subKeyCount) *subKeyCount = keys;
  if (valueCount) *valueCount = values;
  return kErrorSuccess;
}

long EnumRegKey(KeyHandle key, uint32_t index, std::string* name) {
  if (!name) return kErrorInvalidParameter;
  wchar_t buffer[kMaxKeyNameChars + 1];
  DWORD length = kMaxKeyNameChars + 1;
  LONG rc = RegEnumKeyExW(Native(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  *name = Narrow(buffer, length);
  return kErrorSuccess;
}

long EnumRegValue(KeyHandle key, uint32_t index, std::string* name, uint32_t* type,
                  std::vector<uint8_t>* data) {
  if (!name) return kErrorInvalidParameter;
  std::wstring buffer(kMaxValueNameChars + 1, L'\0');
  DWORD length = static_cast<DWORD>(buffer.size());
  DWORD kind = 0;
  LONG rc =
      RegEnumValueW(Native(key), index, buffer.data(), &length, nullptr, &kind, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  buffer.resize(length);
  *name = Narrow(buffer);
  if (type) *type = kind;
  if (data) {
    std::vector<uint8_t> bytes;
    if (long read = ReadValue(Native(key), buffer, &kind, &bytes); read != kErrorSuccess) {
      return read;
    }
    *data = IsText(kind) ? FromRegistryText(bytes) : bytes;
  }
  return kErrorSuccess;
}

// The store is the system's registry: there is no file to point at or check.
std::string DefaultStorePath() {
  return "";
}
void SetStorePath(const std::string& /*path*/) {}
std::string StorePath() {
  return "";
}

long CheckStore(std::string* report) {
  if (report) *report = "ok";
  return kErrorSuccess;
}

void SetProblemSink(std::function<void(const std::string& text)> sink) {
  std::lock_guard<std::mutex> guard(g_sinkLock);
  g_sink = std::move(sink);
}

}  // namespace platform::registry
