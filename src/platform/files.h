#pragma once
// File services over the operating system's descriptors: open with the
// dispositions the launcher uses, sequential and positioned reads and writes,
// sizes (a file grown by Truncate is sparse), and the folder operations of
// the launcher. Interrupted system calls are retried here, never by callers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Wide enough for a descriptor and for a system handle (a pointer).
using FileHandle = intptr_t;
inline constexpr FileHandle kInvalidFile = -1;

enum class Disposition {
  kCreateNew,         // fails when the file exists
  kCreateAlways,      // creates or truncates
  kOpenExisting,      // fails when the file is missing
  kOpenAlways,        // opens or creates
  kTruncateExisting,  // fails when missing, else truncates
};

// On Windows an open of an existing file for writing only, while this
// process holds it open for reading and writing, may share that open's
// handle (and so its file position): such opens write at offsets only.
FileHandle OpenFile(const std::string& path, bool read, bool write, Disposition disposition);
void CloseFile(FileHandle file);

// Each returns the byte count, or -1 on failure. A short count is not an
// error; callers that need the whole length repeat.
int64_t ReadFile(FileHandle file, void* buffer, size_t length);
int64_t WriteFile(FileHandle file, const void* buffer, size_t length);
int64_t ReadFileAt(FileHandle file, void* buffer, size_t length, uint64_t offset);
int64_t WriteFileAt(FileHandle file, const void* buffer, size_t length, uint64_t offset);
// One piece of a gathered write.
struct FileSpan {
  const void* data;
  size_t length;
};
// Writes `count` spans one after another from `offset` in one call (at most
// kMaxFileSpans are taken).
inline constexpr int kMaxFileSpans = 64;
int64_t WriteFileAtGathered(FileHandle file, const FileSpan* spans, int count, uint64_t offset);

bool SeekFile(FileHandle file, uint64_t offset);
int64_t FilePosition(FileHandle file);  // -1 on failure
bool TruncateFile(FileHandle file, uint64_t size);
int64_t FileSize(FileHandle file);  // -1 on failure
bool SyncFile(FileHandle file);
// Hints about data just written, for files far larger than what should stay
// in memory. StartWriteBack sends the cached changes of [offset, offset +
// length) to the disk without waiting for them; ReleaseCachedData lets the
// system forget the cached pages of that range that are already on the disk
// (changes not yet written stay, and the file's content is the same either
// way). Both do nothing where the system has no such call.
void StartWriteBack(FileHandle file, uint64_t offset, uint64_t length);
void ReleaseCachedData(FileHandle file, uint64_t offset, uint64_t length);
// Gives the first `length` bytes of the file their place on the disk now
// (reading as zeros where nothing was written; the file's size stays), so
// that its writes need no allocation of their own. Done only where the file
// system allocates without writing and keeps files on a disk (not in
// memory), and only when the disk has room for all of it with some to
// spare: a disk too small for the whole file fills with data as it would
// without. False when nothing was reserved.
bool ReserveFileSpace(FileHandle file, uint64_t length);

// The whole of a file's bytes; false (and `text` empty or partial) when it
// cannot be opened or read, a folder included.
bool ReadWholeFile(const std::string& path, std::string& text);

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// A regular file (a link to one counts); and one its owner may run.
bool IsRegularFile(const std::string& path);
bool IsOwnerExecutable(const std::string& path);
bool RemoveFile(const std::string& path);                         // not folders
bool RenameFile(const std::string& from, const std::string& to);  // replaces `to`
// Renames every pair as RenameFile does, one result per pair (true: done).
// The renames may run at once and in any order: no two pairs may name one
// file. Where each rename costs a look-up through the whole folder (wine
// reads a folder to find a name that is not there yet) they run on a few
// threads; elsewhere one after another.
struct FileMove {
  std::string from;
  std::string to;
};
std::vector<bool> RenameFiles(const std::vector<FileMove>& moves);
bool MakeDirectory(const std::string& path);      // one level; an existing folder counts
bool CreateDirectories(const std::string& path);  // every missing level
// Bytes an unprivileged user may still write on the file system that holds
// `path`; -1 when it cannot be told.
int64_t FreeDiskBytes(const std::string& path);
// The size of the file system that holds `path`; -1 when it cannot be told.
int64_t TotalDiskBytes(const std::string& path);
// The size of `path` when it is a plain file (not a folder, a link or a
// device), else -1. Links are not followed.
int64_t PlainFileBytes(const std::string& path);
// The disk space a plain file holds (reserved space included, a sparse
// file's holes not), else -1; also -1 where it cannot be told.
int64_t FileDiskBytes(const std::string& path);
// The process's umask as the kernel reports it, read without changing it
// (setting it to read it would race with other threads); 022 when it cannot
// be read.
uint32_t CurrentUmask();
// Gives the file the permission bits `mode` less the process's umask, as a
// file created with that mode would have. Symbolic links are not followed.
bool SetFileModeUnderUmask(const std::string& path, uint32_t mode);
// Whether this user may run the file (its execute permission, as the
// system grants it).
bool IsExecutable(const std::string& path);
// The longest file name the file system holding `folder` takes, in bytes;
// 0 when it cannot be told.
uint32_t MaxNameLength(const std::string& folder);

// The user's temporary folder, ending with "/": a private folder of this
// user's (mode 0700) inside the system's temporary folder, or in the user's
// cache when that one is taken. Empty when neither can be had.
std::string TempFolder();
// False when programs cannot be run from files in `folder` (a file system
// mounted "noexec"), or it cannot be looked at.
bool FolderAllowsPrograms(const std::string& folder);
// A private temporary folder, as TempFolder, from which a program can be
// run: TempFolder when it allows programs, else the one in the user's
// cache. Empty when neither does.
std::string ProgramTempFolder();
// The folder `name` in `parent`, ending with "/": made with mode 0700 when
// missing; an existing one counts only when it is a real folder (not a
// link) owned by this user, and is then closed to everyone else. Empty when
// it cannot be had.
std::string PrivateFolder(const std::string& parent, const std::string& name);
// Creates a new empty file "<TempFolder><prefix>XXXXXX" and returns its path,
// or an empty text on failure.
std::string CreateTempFile(const std::string& prefix);

// True when `folder` is a folder this user may create files in.
bool FolderIsWritable(const std::string& folder);
// The user's home folder ($HOME when it is a full path), without a trailing
// separator.
std::string HomeFolder();

// The user's configuration folder, without a trailing "/": $XDG_CONFIG_HOME
// when it is an absolute path, else ~/.config. Read from the environment at
// every call; not created here.
std::string UserConfigFolder();

// Whether standard error goes to a terminal (progress is drawn in place
// there, and written as whole lines elsewhere).
bool StandardErrorIsTerminal();

// Full path of the running executable.
std::string ExecutablePath();

}  // namespace platform
