#include "system/RegistryPath.h"

using namespace platform::registry;

const std::array<RegistryRoot, 5>& RegistryRoots() {
  static const std::array<RegistryRoot, 5> roots = {{
      {"HKEY_CLASSES_ROOT", "HKCR", kHkeyClassesRoot},
      {"HKEY_CURRENT_CONFIG", "HKCC", kHkeyCurrentConfig},
      {"HKEY_CURRENT_USER", "HKCU", kHkeyCurrentUser},
      {"HKEY_LOCAL_MACHINE", "HKLM", kHkeyLocalMachine},
      {"HKEY_USERS", "HKU", kHkeyUsers},
  }};
  return roots;
}

bool ResolveRegistryPath(const std::string& path, KeyHandle* root, std::string* subKey) {
  for (const RegistryRoot& candidate : RegistryRoots()) {
    std::string prefix = std::string(candidate.name) + "\\";
    if (path.compare(0, prefix.size(), prefix) == 0) {
      *root = candidate.key;
      *subKey = path.substr(prefix.size());
      return true;
    }
  }
  return false;
}

const RegistryRoot* FindRegistryRoot(KeyHandle key) {
  for (const RegistryRoot& root : RegistryRoots()) {
    if (root.key == key) return &root;
  }
  return nullptr;
}
