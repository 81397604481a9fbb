/*
 * Translates between root names and root handles by searching one small table, and splits a full
 * path after its root's name.
 */
#include "system/RegistryPath.h"

using namespace platform::registry;

const std::array<RegistryRoot, 5>& RegistryRoots() {
  static const std::array<RegistryRoot, 5> roots = {{
      {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
      {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
      {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
      {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
      {"HKEY_USERS", "HKU", HKEY_USERS},
  }};
  return roots;
}

bool ResolveRegistryPath(const std::string& path, HKEY* root, std::string* subKey) {
  for (const RegistryRoot& candidate : RegistryRoots()) {
    std::string prefix = std::string(candidate.name) + "\\";
    // The separator is part of the prefix, so a bare "HKEY_CURRENT_USER" fails; from
    // "HKEY_CURRENT_USER\SOFTWARE" the 18-character prefix goes and "SOFTWARE" remains.
    if (path.compare(0, prefix.size(), prefix) == 0) {
      *root = candidate.key;
      *subKey = path.substr(prefix.size());
      return true;
    }
  }
  return false;
}

// The pointer leads into the static table and stays valid.
const RegistryRoot* FindRegistryRoot(HKEY key) {
  for (const RegistryRoot& root : RegistryRoots()) {
    if (root.key == key) return &root;
  }
  return nullptr;
}
