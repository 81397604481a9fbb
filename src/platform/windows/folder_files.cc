#include "platform/folder_files.h"

#include <windows.h>

#include "platform/paths.h"
#include "platform/windows/wide.h"

namespace platform {

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(windows::Wide(paths::Join(folder, "*")).c_str(), FindExInfoBasic,
                                   &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    std::string name = windows::Narrow(found.cFileName, wcslen(found.cFileName));
    if (name == "." || name == "..") continue;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

}  // namespace platform
