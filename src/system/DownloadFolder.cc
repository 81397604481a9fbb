/*
 * Keeps the player's download folder: stores it in the user's registry, lets the player choose
 * another and moves downloaded files along when it changes. ChangeDownloadFolder and
 * SettleDownloadFolder both choose through BrowseFolder, which accepts a folder only after
 * UsableDownloadFolder has tested it; then they update the caller's `current` and the registry
 * value. A stored path is tested again on loading, because the folder may have gone since.
 */
#include "system/DownloadFolder.h"

#include <cstdint>
#include <vector>

#include "base/Text.h"
#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/window.h"

using namespace platform::registry;

namespace {

constexpr const char* kLauncherKey = "SOFTWARE\\Vantexo\\Vantexor";
constexpr const char* kDownloadPathValue = "DownloadPath";
constexpr size_t kMaxPathCharacters = 255;

size_t CountCharacters(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "é" is C3 A9,
    // where C3 counts and A9 does not, giving 1.
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// A kRegSz or kRegExpandSz value that ends with its zero, as text.
bool ReadText(KeyHandle key, const char* name, std::string& text) {
  uint32_t type = 0;
  uint32_t size = 0;
  // Asked without a buffer first, so that a value of the wrong type or size is refused before
  // memory is set aside for it.
  if (QueryRegValue(key, name, &type, nullptr, &size) != kErrorSuccess) return false;
  if ((type != kRegSz && type != kRegExpandSz) || size == 0) return false;
  // 255 characters of UTF-8 take at most four bytes each.
  if (size > kMaxPathCharacters * 4 + 1) return false;
  std::vector<uint8_t> data(size);
  if (QueryRegValue(key, name, &type, data.data(), &size) != kErrorSuccess) return false;
  // The second call may have changed `size`, so it is checked again. Without a zero at the end,
  // the assign below could read past the buffer.
  if (size == 0 || data[size - 1] != 0) return false;
  text.assign(reinterpret_cast<const char*>(data.data()));
  return CountCharacters(text) <= kMaxPathCharacters;
}

}  // namespace

bool LoadDownloadPath(std::string& path) {
  path.clear();
  KeyHandle key = 0;
  if (OpenRegKey(kHkeyCurrentUser, kLauncherKey, &key) != kErrorSuccess) return false;
  std::string text;
  bool read = ReadText(key, kDownloadPathValue, text);
  if (read && !text.empty() && platform::IsDirectory(text)) {
    CloseRegKey(key);
    path = text;
    return true;
  }
  // Only a value that was read but is empty or names no folder is deleted; one that ReadText
  // refuses stays.
  if (read) DeleteRegValue(key, kDownloadPathValue);
  CloseRegKey(key);
  return false;
}

bool SaveDownloadPath(const std::string& folder) {
  KeyHandle key = 0;
  if (OpenRegKey(kHkeyCurrentUser, kLauncherKey, &key) != kErrorSuccess &&
      CreateRegKey(kHkeyCurrentUser, kLauncherKey, &key) != kErrorSuccess) {
    return false;
  }
  // The length counts the terminating zero, which ReadText insists on: "/a" is stored as 3 bytes.
  long result =
      SetRegValue(key, kDownloadPathValue, kRegSz, reinterpret_cast<const uint8_t*>(folder.c_str()),
                  static_cast<uint32_t>(folder.size() + 1));
  CloseRegKey(key);
  return result == kErrorSuccess;
}

// `path` is handed to the chooser and overwritten only when a folder is accepted, so a cancelled
// or refused choice leaves it as it was.
bool BrowseFolder(platform::IWindow& owner, std::string& path, const std::string& title) {
  std::string chosen;
  if (!owner.ChooseFolder(title, path, chosen) || chosen.empty()) return false;
  // The chooser lets the player type a path: what is kept has to be a
  // folder that is there, can be written and can be read back.
  if (!UsableDownloadFolder(owner, chosen)) return false;
  path = chosen;
  return true;
}

// The first test that fails picks the message. The order matters: a missing folder is created
// here, so the tests of the path itself come before that, and the write test, which needs the
// folder, comes after.
bool UsableDownloadFolder(platform::IWindow& owner, const std::string& folder) {
  const char* problem = nullptr;
  if (!platform::paths::IsAbsolute(folder)) {
    problem = "is not a full path";
  } else if (CountCharacters(folder) > kMaxPathCharacters) {
    problem = "is too long: a folder path may have at most 255 characters";
  } else if (platform::PathExists(folder) && !platform::IsDirectory(folder)) {
    problem = "is a file, not a folder";
  } else if (!platform::CreateDirectories(folder)) {
    problem = "could not be created";
  } else if (!platform::FolderIsWritable(folder)) {
    problem = "cannot be written to";
  }
  if (problem == nullptr) return true;
  owner.ShowMessage(Format("The folder %s %s.\nPlease choose another folder for your downloads.",
                           folder.c_str(), problem));
  return false;
}

std::string GetModuleFolder() {
  return platform::paths::Parent(platform::ExecutablePath());
}

void CheckDownloadFolder(std::string& current) {
  // An emptied path makes SettleDownloadFolder try the registry before it asks the player.
  if (!current.empty() && !platform::IsDirectory(current)) current.clear();
}

void ChangeDownloadFolder(platform::IWindow& window, std::string& current) {
  std::string chosen =
      !current.empty() && platform::IsDirectory(current) ? current : platform::HomeFolder();
  if (!BrowseFolder(window, chosen, kFolderChooserTitle)) return;
  // The window repaints what the chooser covered.
  window.Invalidate();
  // Folder names are compared as the file system sees them: the same folder
  // however written moves nothing, two folders whose names differ only in
  // letter case are two folders here.
  if (!current.empty() && platform::IsDirectory(current) &&
      !platform::SameFolder(current, chosen)) {
    std::vector<platform::FolderEntry> entries;
    std::vector<std::string> names;
    if (platform::ListFolder(current, entries)) {
      for (const platform::FolderEntry& entry : entries) {
        // Subfolders and files that do not match the pattern stay in the old folder.
        if (!entry.isDirectory && platform::MatchesPattern(entry.name, kDownloadFilesPattern)) {
          names.push_back(entry.name);
        }
      }
    }
    window.SetSensitive(false);
    platform::MoveFilesInto(current, names, chosen, [&](const std::string& name) {
      return window.AskYesNo(
          Format("The folder %s already holds a file named %s.\n"
                 "Replace it with the one being moved?",
                 chosen.c_str(), name.c_str()));
    });
    window.SetSensitive(true);
  }
  // Set only after the move, which still needs the old folder in `current`.
  current = chosen;
  SaveDownloadPath(current);
}

bool SettleDownloadFolder(platform::IWindow& window, std::string& current) {
  // The registry is consulted only when `current` is empty; a path that is set but no longer a
  // folder leads straight to the chooser.
  if (current.empty()) LoadDownloadPath(current);
  if (!current.empty() && platform::IsDirectory(current)) return true;
  std::string chosen = platform::HomeFolder();
  if (!BrowseFolder(window, chosen, kFolderChooserTitle)) {
    current.clear();
    return false;
  }
  current = chosen;
  SaveDownloadPath(current);
  return true;
}
