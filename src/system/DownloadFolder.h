#pragma once
// The download folder: the value kept in the registry of the current user,
// the folder chooser, the launcher's own folder, and the three moments the
// current folder is looked at (getFolder, changeFolder, the start of a
// download). The controller holds the current folder; these operations read
// and change it. User-interface thread only.

#include <string>

namespace platform {
class IWindow;
}

// The stored folder. False, with `path` empty, when none is stored, it is
// longer than 255 characters, or it names no existing folder any more (the
// stored value is then removed).
bool LoadDownloadPath(std::string& path);
bool SaveDownloadPath(const std::string& folder);
// The folder chooser owned by the launcher window, preselecting `path`. On
// confirmation `path` takes the chosen folder, created when it was typed and
// is not there yet; on cancel, or a choice UsableDownloadFolder refuses, it
// is unchanged.
bool BrowseFolder(platform::IWindow& owner, std::string& path, const std::string& title);
// True when `folder` is a full path of at most 255 characters naming a
// folder the user can write, made (with any missing parents) when it is not
// there. Otherwise the player is told why in a message box.
bool UsableDownloadFolder(platform::IWindow& owner, const std::string& folder);
// The chooser's title. It opens in the current folder, else the user's home.
inline constexpr const char* kFolderChooserTitle = "Choose the folder for your downloads";
// The folder of the launcher's executable, without a trailing separator;
// empty when unknown.
std::string GetModuleFolder();

// getFolder: a current folder that names no folder any more is forgotten
// (the stored value stays).
void CheckDownloadFolder(std::string& current);
// changeFolder, in the ready state: the user chooses a folder; the download
// files ("*.vantexo*") of the old folder move into it, the window
// insensitive meanwhile, asking before anything is replaced; the choice is
// stored. A cancelled choice changes nothing.
void ChangeDownloadFolder(platform::IWindow& window, std::string& current);
// The start of a download: the current folder, else the stored one, else
// the user's choice (stored). False when the user cancelled; `current` is
// then empty.
bool SettleDownloadFolder(platform::IWindow& window, std::string& current);

inline constexpr const char* kDownloadFilesPattern = "*.vantexo*";
