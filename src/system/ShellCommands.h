#pragma once
// The page's desktop commands as plain functions: starting a program,
// writing a shortcut, creating folders in the user's application menu and
// opening an address. Each gives the result code of its answer, or none
// where the page gets no answer. User-interface thread.

#include <optional>
#include <string>

// None for an empty PATH; "0" when the program started, else "1".
std::optional<std::string> AppExecute(const std::string& path);
// A desktop entry at PATH whose program is FILE, with the launcher's icon
// and, for a FILE with a folder, that folder to run in: "0" when written,
// else "1".
std::string AppCreateShortCut(const std::string& file, const std::string& path,
                              const std::string& desc);
// Folders below the application menu folder: "0" done, "1" no menu folder,
// "2" PATH empty, too long or leaving the menu folder, "3" a folder could
// not be created (those made before stay).
std::string AppCreateStartMenu(const std::string& path);
// Opens URL with the desktop's default handler; the outcome is not told.
void AppOpenBrowser(const std::string& url);
