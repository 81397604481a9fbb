// Feeds arbitrary entry names to the check that turns a ZIP entry's name
// into the path it is written to below the destination, and checks that
// whatever it accepts stays below the destination.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The archive hands names over as C strings: they end at a zero byte.
  std::string name(reinterpret_cast<const char*>(data), size);
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  std::vector<std::string> components;
  if (!platform::ZipRelativeComponents(name, components)) return 0;
  for (const std::string& component : components) {
    if (component.empty() || component == "." || component == "..") __builtin_trap();
    if (component.find_first_of("/\\") != std::string::npos) __builtin_trap();
    if (component.find('\0') != std::string::npos) __builtin_trap();
  }
  return 0;
}
