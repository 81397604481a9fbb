#include "platform/shell.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/windows/wide.h"

// The Windows forms of the desktop services: a program starts through
// CreateProcessW from the command line as it is (Windows programs split
// their own command lines), a shortcut is a .lnk file written through
// IShellLinkW, the application menu is the Start menu's Programs folder and
// an address opens through ShellExecuteExW.
namespace platform::shell {

using windows::Narrow;
using windows::Wide;

namespace {

// COM for this thread, for the shell's objects; undone at the end of the
// call only when this call began it.
class ComScope {
 public:
  ComScope() : m_began(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (m_began) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool m_began;
};

template <typename T>
struct Released {
  T* object = nullptr;
  ~Released() {
    if (object != nullptr) object->Release();
  }
};

}  // namespace

int StartProcess(const std::string& commandLine, int* processId) {
  std::wstring line = Wide(commandLine);
  if (line.empty()) return static_cast<int>(ERROR_INVALID_PARAMETER);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return static_cast<int>(GetLastError());
  }
  if (processId != nullptr) *processId = static_cast<int>(started.dwProcessId);
  // Nobody waits for the program: its handles go at once.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return 0;
}

bool WriteDesktopEntry(const std::string& path, const std::string& /*name*/,
                       const std::string& target, const std::string& folder,
                       const std::string& icon, const std::string& comment) {
  ComScope com;
  Released<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link.object)))) {
    return false;
  }
  // The shortcut's own file name names it; the icon is a file's, when it
  // is one (a desktop's icon name means nothing here).
  link.object->SetPath(Wide(target).c_str());
  if (!folder.empty()) link.object->SetWorkingDirectory(Wide(folder).c_str());
  if (!comment.empty()) link.object->SetDescription(Wide(comment).c_str());
  if (!icon.empty() && GetFileAttributesW(Wide(icon).c_str()) != INVALID_FILE_ATTRIBUTES) {
    link.object->SetIconLocation(Wide(icon).c_str(), 0);
  }
  Released<IPersistFile> file;
  if (FAILED(
          link.object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.object)))) {
    return false;
  }
  return SUCCEEDED(file.object->Save(Wide(path).c_str(), TRUE));
}

std::string ApplicationsFolder() {
  wchar_t* path = nullptr;
  std::string out;
  if (SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) {
    out = Narrow(path, wcslen(path));
  }
  CoTaskMemFree(path);
  return out;
}

bool OpenWithDefaultHandler(const std::string& address) {
  ComScope com;
  std::wstring target = Wide(address);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = target.c_str();
  execute.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&execute) != 0;
}

}  // namespace platform::shell
