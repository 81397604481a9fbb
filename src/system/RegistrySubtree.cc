#include "system/RegistrySubtree.h"

#include "system/CBRegKey.h"

using namespace platform::registry;

bool DeleteRegistrySubtree(HKEY parent, const std::string& name) {
  {
    CBRegKey key;
    if (!key.Open(parent, name)) return false;
    // Always the first subkey: each one is gone when its turn ends, and a
    // failure of any kind ends the loop.
    std::string child;
    while (RegEnumKey(key.Handle(), 0, &child) == ERROR_SUCCESS) {
      if (!DeleteRegistrySubtree(key.Handle(), child)) return false;
    }
  }
  return RegDeleteKey(parent, name) == ERROR_SUCCESS;
}
