#include "system/RegistrySubtree.h"

#include "system/CBRegKey.h"

using namespace platform::registry;

bool DeleteRegistrySubtree(KeyHandle parent, const std::string& name) {
  {
    CBRegKey key;
    if (!key.Open(parent, name)) return false;
    // Always the first subkey: each one is gone when its turn ends, and a
    // failure of any kind ends the loop.
    std::string child;
    while (EnumRegKey(key.Handle(), 0, &child) == kErrorSuccess) {
      if (!DeleteRegistrySubtree(key.Handle(), child)) return false;
    }
  }
  return DeleteRegKey(parent, name) == kErrorSuccess;
}
