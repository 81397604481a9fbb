#include "system/ShellCommands.h"

#include <vector>

#include "base/AppId.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "system/CCreateProcess.h"
#include "system/PageText.h"

namespace {

constexpr size_t kMenuFolderChars = 256;
constexpr size_t kMaxMenuPathChars = 128;

// The link's own file name without its extension names the entry.
std::string EntryName(const std::string& linkPath) {
  std::string name = platform::paths::FileName(linkPath);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

std::optional<std::string> AppExecute(const std::string& path) {
  const std::string commandLine = CText(path);
  if (commandLine.empty()) return std::nullopt;
  CCreateProcess process;
  return process.Init(commandLine, 0) ? "0" : "1";
}

std::string AppCreateShortCut(const std::string& file, const std::string& path,
                              const std::string& desc) {
  const std::string linkPath = CText(path);
  const std::string target = CText(file);
  // A program named by its path runs in its own folder, where games keep
  // their data; one found in PATH runs where the desktop starts it.
  std::string folder = platform::paths::Parent(target);
  return platform::shell::WriteDesktopEntry(linkPath, EntryName(linkPath), target, folder, kAppId,
                                            CText(desc))
             ? "0"
             : "1";
}

std::string AppCreateStartMenu(const std::string& path) {
  const std::string menu = platform::shell::ApplicationsFolder();
  if (menu.empty() || PageLength(menu) >= kMenuFolderChars) return "1";
  const std::string folders = CText(path);
  if (folders.empty() || PageLength(folders) > kMaxMenuPathChars) return "2";

  std::vector<std::string> parts;
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find('\\', start);
    if (end == std::string::npos) end = folders.size();
    if (end > start) parts.push_back(folders.substr(start, end - start));
    start = end + 1;
  }
  // Every part is one folder name: none may climb out or reach elsewhere.
  for (const std::string& part : parts) {
    if (part == "." || part == ".." || platform::paths::HasSeparator(part)) return "2";
  }
  if (parts.empty()) return "0";
  // A fresh account may not have the menu folder yet.
  if (!platform::CreateDirectories(menu)) return "3";
  std::string folder = menu;
  for (const std::string& part : parts) {
    folder = platform::paths::Join(folder, part);
    if (!platform::IsDirectory(folder) && !platform::MakeDirectory(folder)) return "3";
  }
  return "0";
}

void AppOpenBrowser(const std::string& url) {
  platform::shell::OpenWithDefaultHandler(CText(url));
}
