#pragma once
// Deleting a registry key with everything below it, bottom-up, as the store
// deletes only keys without subkeys. Keys deleted before a failure stay
// deleted.

#include <string>

#include "platform/registry.h"

// True when (parent, name) and its whole subtree are gone.
bool DeleteRegistrySubtree(platform::registry::KeyHandle parent, const std::string& name);
