#pragma once
// Writing an archive's entries below a destination folder, whatever the
// archive's format: the reader decodes an entry and hands its path, its
// bytes and its mode here. One writer belongs to one thread; it keeps the
// folders of its last entry open so that the next one in the same folder
// (or a sibling) need not walk again.
//
// Whatever an entry's stored name says, nothing is written outside the
// destination folder: drive parts and leading separators are dropped, a
// ".." component refuses the entry, no link below the destination is
// followed (a link in the way refuses the entry), and names the file
// system would read as something else (a Windows device or stream name)
// are refused too.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// How writing one entry ended. Whatever the failure, no partial file of
// the entry stays behind; only a stop asked by the progress function keeps
// the bytes written so far.
enum class EntryOutcome {
  kDone,         // the whole entry was written (and its checksum matched)
  kStopped,      // the progress function asked to stop
  kUnsafe,       // refused: a ".." path, a link in the way, data shared with another entry
  kDamaged,      // encrypted, an unsupported method, a checksum mismatch, short or corrupt data
  kWriteFailed,  // a file-system error
  kNoSpace,      // the disk (or the quota) is full
};

// Called after each chunk written: (entry size, bytes written of the entry
// so far, argument). Returning false stops the entry.
using EntryProgress = bool (*)(uint64_t entrySize, uint64_t written, void* arg);

// The components of the path an entry name is written to below the
// destination: "\" and "/" separate, a leading drive part ("C:") and
// leading separators are dropped, empty and "." components are skipped.
// False when a component is "..".
bool EntryPathComponents(const std::string& name, std::vector<std::string>& components);

// What names one target on this file system: the components joined by "/",
// folded to one case where the file system ignores case (Windows), so that
// two entries differing only in case are seen to meet.
std::string EntryTargetKey(const std::vector<std::string>& components, size_t count);

// Deeper target paths are refused: each level holds a folder open.
inline constexpr size_t kMaxEntryDepth = 128;

// The bytes the user may still write on the file system that holds `path`
// (its nearest existing folder when it does not exist yet). False when no
// figure can be had.
bool FreeSpaceAt(const std::string& path, uint64_t& bytes);
// Tests stand in a figure for every path; nullopt restores the real one.
void SetFreeSpaceForTests(std::optional<uint64_t> bytes);

class EntryWriter {
 public:
  EntryWriter();
  ~EntryWriter();
  EntryWriter(const EntryWriter&) = delete;
  EntryWriter& operator=(const EntryWriter&) = delete;

  // A folder entry: the folder and those above it, the last one with
  // `permissions` (the destination itself keeps its own).
  EntryOutcome MakeFolder(const std::string& destination, const std::vector<std::string>& parts,
                          uint32_t permissions, std::string* error);

  // A file entry, in three steps: BeginFile takes the file at `parts` (its
  // folders made, an existing plain file emptied, a new one created with
  // `permissions`) and holds it against other writers; Write adds bytes;
  // EndFile gives it `permissions` and `modified` (seconds since the epoch,
  // 0 to leave the time) when `outcome` is kDone, keeps what was written on
  // kStopped and removes the file on any other outcome. Returns the
  // outcome, or the failure of finishing the file.
  EntryOutcome BeginFile(const std::string& destination, const std::vector<std::string>& parts,
                         uint32_t permissions, std::string* error);
  EntryOutcome Write(const unsigned char* data, size_t length, std::string* error);
  EntryOutcome EndFile(EntryOutcome outcome, uint32_t permissions, int64_t modified,
                       std::string* error);

  // Before an entry overwrites a file: when `name` resolves below
  // `destination` to an existing regular file its owner may not write,
  // that file gets owner write permission. Links are not followed. True
  // when a file was changed.
  bool ClearReadOnlyTarget(const std::string& destination, const std::string& name);
  // Deletes the plain file an entry named `name` was being written to (an
  // entry cut short because another failed). Links are not followed.
  void RemoveTarget(const std::string& destination, const std::string& name);
  // The bytes on disk of the plain file at `name` below `destination`, 0
  // when there is none.
  uint64_t PlainFileBytesAt(const std::string& destination, const std::string& name);

  // Closes the folders kept open.
  void Clear();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
