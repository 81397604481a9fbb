#pragma once
// The file calls the entry writer (entry_writer.cc) needs, one set for each
// system: folders opened one level at a time from the one above without
// following links, files taken inside an open folder, and the system's
// failures told as entry outcomes. Each folder below the destination is
// reached only through the one above it, so a link or a junction put in
// the way cannot lead out.

#include <cstdint>
#include <string>

#include "platform/entry_writer.h"
#include "platform/files.h"

namespace platform::entry_files {

// A folder held open: a descriptor, or a system handle.
using Folder = intptr_t;
inline constexpr Folder kNoFolder = -1;

// The destination folder, made first (with every missing level) when
// `create` is set.
Folder OpenRoot(const std::string& root, bool create, EntryOutcome& failure, std::string* error);
// The folder `name` inside `parent`, made when missing and `create` is set.
// A link (or a file) in the way fails it; a link as kUnsafe.
Folder OpenChild(Folder parent, const std::string& name, bool create, EntryOutcome& failure,
                 std::string* error);
void CloseFolder(Folder folder);
void SetFolderMode(Folder folder, uint32_t permissions);

// False for a name this file system would not store as it is (a device
// name, a stream, a trailing dot on Windows); such entries are refused.
bool NameIsPlain(const std::string& name);
// Whether the file system here ignores the case of names.
bool NamesIgnoreCase();

// The file `leaf` in `folder` for writing, held against other writers: a
// new file made with `permissions`, or an existing plain file emptied
// (`existed`; one its owner may not write is made writable first).
// kInvalidFile on failure, with its cause.
FileHandle TakeFile(Folder folder, const std::string& leaf, uint32_t permissions, bool& existed,
                    EntryOutcome& failure, std::string* error);
EntryOutcome WriteAll(FileHandle file, const unsigned char* data, size_t length,
                      std::string* error);
// Gives the file its mode (unless it was made with it: kModeAsMade) and
// time (unless 0) and closes it.
inline constexpr uint32_t kModeAsMade = UINT32_MAX;
EntryOutcome FinishFile(FileHandle file, uint32_t permissions, int64_t modified,
                        std::string* error);
// Closes the file and deletes it again.
void DiscardFile(FileHandle file, Folder folder, const std::string& leaf);

// The calls below do not follow links and leave anything that is not a
// plain file alone.
bool ClearReadOnly(Folder folder, const std::string& leaf);
void RemovePlainFile(Folder folder, const std::string& leaf);
// The bytes on disk of the plain file, -1 when there is none.
int64_t PlainFileBytes(Folder folder, const std::string& leaf);

}  // namespace platform::entry_files
