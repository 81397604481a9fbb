#pragma once
// The names in a folder, read in one listing, in the order the file system
// returns them, without looking at what each names (no call per entry).
// Any thread.

#include <string>
#include <vector>

namespace platform {

// False when the folder cannot be read. "." and ".." are left out.
bool ListFolderNames(const std::string& folder, std::vector<std::string>& names);

}  // namespace platform
