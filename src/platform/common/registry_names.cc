#include "platform/common/registry_names.h"

#include "platform/registry.h"

namespace platform::registry {

namespace {

// Characters of UTF-8 text: the limits count characters, not bytes.
size_t CharCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

long SplitPath(std::string path, std::vector<std::string>* levels) {
  levels->clear();
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.empty()) return kErrorSuccess;
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string level =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (level.empty()) return kErrorBadPathname;
    if (level.find('\0') != std::string::npos || CharCount(level) > kMaxKeyNameChars)
      return kErrorInvalidParameter;
    levels->push_back(std::move(level));
    if (levels->size() > kMaxPathLevels) return kErrorInvalidParameter;
    if (end == std::string::npos) return kErrorSuccess;
    start = end + 1;
  }
}

long CheckValueName(const std::string& name) {
  if (name.find('\0') != std::string::npos || CharCount(name) > kMaxValueNameChars)
    return kErrorInvalidParameter;
  return kErrorSuccess;
}

}  // namespace platform::registry
