#pragma once
// Puts a new version of a file in place in one step: readers of the target
// path see either the old file or the whole new one, never a part. Used to
// replace an executable that may still be running; and a downloaded file is
// made a program here. Any thread.

#include <string>

namespace platform {

// Copies `source` to a new file in the folder of `target` with the
// permission bits of the existing `target` (0755 when there is none),
// flushes it to disk and renames it over `target`. On failure `target` is
// untouched and the partial copy is removed.
bool InstallFileOver(const std::string& source, const std::string& target);

// True when this process may put a new file in place of `path`: the folder
// holding it lets the process create and rename entries. False for a folder
// of another user's (a packaged /usr/bin), a read-only file system, or a
// sticky folder where `path` belongs to someone else.
bool CanReplaceFile(const std::string& path);

// True for a program in the package manager's program folders (/usr/bin,
// /usr/sbin, /usr/games, /usr/lib, /usr/libexec, /bin, /sbin and below;
// not /usr/local), links resolved. Even a user who could write
// there (root) leaves such a file to the package manager.
bool InPackageManagersFolder(const std::string& path);

// Lets whoever may read `path` also run it (0644 becomes 0755, 0600 0700).
bool MarkExecutable(const std::string& path);

}  // namespace platform
