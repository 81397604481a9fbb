#pragma once
// Folder contents and moving files between folders: listing in the order the
// file system returns, shell-style name patterns, and a move that asks
// before it replaces a file. The move runs a nested user-interface loop
// while the files travel, so posted messages and timers go on meanwhile, as
// they do under the platform's own modal file operations.

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct FolderEntry {
  std::string name;
  bool isDirectory = false;
};

// False when the folder cannot be read. "." and ".." are left out.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// Shell-style pattern ("*" and "?"), letter case of ASCII letters ignored.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// True when both paths name the same existing folder (however written).
bool SameFolder(const std::string& a, const std::string& b);

// Moves the named files of `fromFolder` into `toFolder`, across file
// systems too. A file that exists at the destination is replaced only when
// `confirmReplace` (its name) says so. User-interface thread. Returns the
// number of files moved.
int MoveFilesInto(const std::string& fromFolder, const std::vector<std::string>& names,
                  const std::string& toFolder,
                  const std::function<bool(const std::string& name)>& confirmReplace);

}  // namespace platform
