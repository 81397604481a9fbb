/*
 * Lists the names of a folder's entries, subfolders and hidden ones included, in the unsorted
 * order readdir gives.
 */
#include "platform/folder_names.h"

#include <dirent.h>

#include <cstring>

namespace platform {

bool ListFolderNames(const std::string& folder, std::vector<std::string>& names) {
  // Cleared first, so a failed open leaves no old names.
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return true;
}

}  // namespace platform
