#pragma once
// Registry key paths as the page and the registry tool write them: a root
// key's name, "\" and the subkey path handed on to the store unchanged.

#include <array>
#include <string>

#include "platform/registry.h"

struct RegistryRoot {
  const char* name;       // "HKEY_CURRENT_USER"
  const char* shortName;  // "HKCU"
  platform::registry::KeyHandle key;
};

// The five roots in the order their prefixes are tried.
const std::array<RegistryRoot, 5>& RegistryRoots();

// The page's form: PATH begins with one of the five root names followed by
// "\", compared exactly; the rest (possibly empty, naming the root) is the
// subkey path. False for anything else.
bool ResolveRegistryPath(const std::string& path, platform::registry::KeyHandle* root,
                         std::string* subKey);

// The root of `key` by its handle value, or null.
const RegistryRoot* FindRegistryRoot(platform::registry::KeyHandle key);
