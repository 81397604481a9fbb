#include "platform/arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/windows/wide.h"

namespace platform {

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (words == nullptr) return out;
  for (int i = 1; i < count; ++i) out.push_back(windows::Narrow(words[i], wcslen(words[i])));
  LocalFree(words);
  return out;
}

}  // namespace platform
