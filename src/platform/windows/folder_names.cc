#include "platform/folder_names.h"

#include <windows.h>

#include <cwchar>

#include "platform/paths.h"
#include "platform/windows/wide.h"

namespace platform {

bool ListFolderNames(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW(windows::Wide(paths::Join(folder, "*")).c_str(), FindExInfoBasic, &found,
                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0)
      continue;
    names.push_back(windows::Narrow(found.cFileName, std::wcslen(found.cFileName)));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

}  // namespace platform
