#pragma once
// Puts a new version of a file in place in one step: readers of the target
// path see either the old file or the whole new one, never a part. Used to
// replace an executable that may still be running, and to hold a
// downloaded program while it is checked and started. Any thread.

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// A private copy of a file that nobody can change or rename over: its
// bytes are read once, through one handle opened on the file itself (not a
// link), into an anonymous in-memory file that is then sealed against any
// write. While the object lives, Path() names exactly those bytes, for
// reading and for starting them as a program (also from a child process).
// Whatever later happens to the original path has no effect on it. (On
// Windows the copy is a file of the private temporary folder, held open
// without sharing for writing, renaming or deletion, and removed with the
// object.)
class SealedCopy {
 public:
  // Nothing when `path` is not a regular file, holds more than `maxBytes`,
  // or cannot be read whole.
  static std::unique_ptr<SealedCopy> Make(const std::string& path, uint64_t maxBytes);
  ~SealedCopy();
  SealedCopy(const SealedCopy&) = delete;
  SealedCopy& operator=(const SealedCopy&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  SealedCopy(intptr_t fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  intptr_t m_fd;  // a descriptor or a system handle
  std::string m_path;
};

// The program image this process runs, to be read as a file: the bytes
// that were started, even when the path they were started from has been
// replaced or never had a name.
std::string RunningProgramImage();

// Copies `source` to a new file in the folder of `target` with the
// permission bits of the existing `target` (0755 when there is none),
// flushes it to disk and renames it over `target`. On failure `target` is
// untouched and the partial copy is removed. (On Windows, where a running
// program cannot be replaced, `target` is first renamed aside to a hidden
// ".<name>.old-XXXXXX" beside it, which is removed at once when it can be
// and otherwise by the next install over the same target.)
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

}  // namespace platform
