#pragma once
// The checks every registry store makes of key paths and value names before
// it looks at its data, so that each system answers bad names alike.

#include <string>
#include <vector>

namespace platform::registry {

// Splits a subkey path into its levels: kErrorBadPathname for an empty
// level, kErrorInvalidParameter for a level that is too long or holds a zero
// or for too many levels. One trailing "\" is ignored.
long SplitPath(std::string path, std::vector<std::string>* levels);
// kErrorInvalidParameter for a name that is too long or holds a zero.
long CheckValueName(const std::string& name);

}  // namespace platform::registry
