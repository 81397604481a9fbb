// The shell service on Windows: a shortcut is a .lnk file that the system's
// own shortcut object reads back.

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/shell.h"
#include "support/TempDir.h"

namespace {

// The length -1 makes both calls count the terminating zero, so "abc" gives n = 4 and the resize
// trims the result to 3. Empty text gives n = 1 and an empty string.
std::wstring Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

// The form the system keeps a path in: "\" between the levels.
std::wstring SystemPath(const std::string& path) {
  std::wstring out = Wide(path);
  for (wchar_t& c : out) c = c == L'/' ? L'\\' : c;
  return out;
}

TEST(WindowsShell, AShortcutReadsBackThroughTheSystemsShortcutObject) {
  TempDir dir;
  const std::string target = dir / "game.exe";
  ASSERT_TRUE(WriteFileBytes(target, "MZ"));
  const std::string linkPath = dir / "Game.lnk";
  ASSERT_TRUE(platform::shell::WriteDesktopEntry(linkPath, "Game", target, dir.Path(), "",
                                                 "A game \xE2\x82\xAC"));

  // COM has to be initialized on this thread before CoCreateInstance can make the shortcut object.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, reinterpret_cast<void**>(&link))));
  IPersistFile* file = nullptr;
  // The second interface belongs to the same object and holds its own reference, so link and file
  // are each released below.
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  ASSERT_TRUE(SUCCEEDED(file->Load(Wide(linkPath).c_str(), STGM_READ)));
  wchar_t text[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0)));
  // Windows paths ignore case, so a different spelling of the same folder or file still counts as
  // equal.
  EXPECT_EQ(_wcsicmp(text, SystemPath(target).c_str()), 0);
  ASSERT_TRUE(SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)));
  EXPECT_EQ(_wcsicmp(text, SystemPath(dir.Path()).c_str()), 0);
  ASSERT_TRUE(SUCCEEDED(link->GetDescription(text, MAX_PATH)));
  // The UTF-8 bytes E2 82 AC given above are U+20AC, so the description must have been converted
  // from UTF-8, not from the system's code page.
  EXPECT_EQ(std::wstring(text), L"A game \u20ac");
  // Both references go before CoUninitialize, after which the object may no longer be called.
  file->Release();
  link->Release();
  CoUninitialize();
}

TEST(WindowsShell, StartsAProgramAndTellsWhyOneCannotStart) {
  int id = 0;
  // Zero means the program was started, and its process id is then written to id.
  EXPECT_EQ(platform::shell::StartProcess("cmd.exe /c exit 0", &id), 0);
  EXPECT_NE(id, 0);
  // The system's own code: 3 on Windows for a missing folder, 2 under wine.
  int missing = platform::shell::StartProcess("C:\\no\\such\\program.exe", &id);
  EXPECT_TRUE(missing == ERROR_PATH_NOT_FOUND || missing == ERROR_FILE_NOT_FOUND) << missing;
  EXPECT_FALSE(platform::shell::ApplicationsFolder().empty());
}

}  // namespace
