#pragma once
// Reading ZIP archives: open one (held against other writers while open),
// list its entries and unpack an entry below a destination folder, in
// chunks, with a progress call after each chunk. Archives are only read,
// never changed. Opening and closing belong to one thread; once open,
// several threads may unpack entries at the same time, each with a writer
// of its own (its buffers, and the folders of its last entry kept open so
// that the next one need not walk). The calls without a writer use the
// archive's own and belong to one thread at a time.
//
// The reader decodes; the writing itself, and what keeps it inside the
// destination, is the entry writer's (entry_writer.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/entry_writer.h"

namespace platform {

struct ZipEntryHeader {
  // The stored path with "/" separators (a stored "\" counts as one).
  std::string name;
  uint64_t uncompressedSize = 0;  // Zip64 sizes included
  // The mode the written file or folder gets: the archive's bits, at most
  // 0755 (never group- or world-writable, never set-user-ID), less the
  // process's umask; folders always let their owner in.
  uint32_t permissions = 0;
  int64_t modified = 0;  // seconds since the epoch, 0 when not stored
  bool isFolder = false;
  bool isSymlink = false;
  bool isEncrypted = false;
  uint16_t method = 0;  // 0 stored, 8 deflated, anything else unsupported
};

// How unpacking one entry ended (kDone: written whole and its CRC-32
// matched).
using ZipExtract = EntryOutcome;
using ZipProgress = EntryProgress;

// One thread's means to unpack entries; see ZipArchive.
class ZipEntryWriter {
 public:
  ZipEntryWriter();
  ~ZipEntryWriter();
  ZipEntryWriter(const ZipEntryWriter&) = delete;
  ZipEntryWriter& operator=(const ZipEntryWriter&) = delete;

  struct Impl;

 private:
  friend class ZipArchive;
  std::unique_ptr<Impl> m_impl;
};

class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();  // closes
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens an existing archive file for reading and writing and holds it
  // against other writers. Fails for a missing, read-only or non-regular
  // file, one held by another writer (this object's kind included, so the
  // same archive cannot be open twice), anything that is not a ZIP archive
  // (or whose directory contradicts itself) and an archive of more than
  // 1,048,576 entries (Zip64 counts and sizes are read). `error` gets a
  // short reason.
  bool Open(const std::string& path, std::string* error = nullptr);
  bool IsOpen() const;
  void Close();

  uint32_t EntryCount() const;
  // False for an index out of range and for an entry the library cannot
  // describe.
  bool GetEntryHeader(uint32_t index, ZipEntryHeader& header) const;
  // Writes the entry at its stored path below `destination`, in chunks of
  // at most `bufferSize` bytes (1 to 65,535).
  ZipExtract ExtractEntry(uint32_t index, const std::string& destination, ZipProgress progress,
                          void* arg, uint32_t bufferSize, std::string* error = nullptr);
  ZipExtract ExtractEntry(ZipEntryWriter& writer, uint32_t index, const std::string& destination,
                          ZipProgress progress, void* arg, uint32_t bufferSize,
                          std::string* error = nullptr) const;

  // The bytes of the plain files already at the entries' targets below
  // `destination`: overwriting them gives that room back first.
  uint64_t BytesAtTargets(const std::string& destination) const;

  // True when the entries may be unpacked in any order, at the same time,
  // with the same outcome: each can be written (a safe name, a supported
  // method, no encryption, no shared data), no two name one target, and no
  // file's target is a folder another entry goes through.
  bool EntriesAreIndependent() const;

  // Before an entry overwrites a file: when `name` resolves below
  // `destination` to an existing regular file its owner may not write,
  // that file gets owner write permission. Links are not followed. True
  // when a file was changed.
  bool ClearReadOnlyTarget(const std::string& destination, const std::string& name);
  bool ClearReadOnlyTarget(ZipEntryWriter& writer, const std::string& destination,
                           const std::string& name) const;
  // Deletes the plain file an entry named `name` was being written to below
  // `destination` (an entry cut short because another failed). Links are
  // not followed.
  void RemoveTarget(ZipEntryWriter& writer, const std::string& destination,
                    const std::string& name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The entry writer's reading of an entry name, under the name the ZIP
// reader's callers know.
inline bool ZipRelativeComponents(const std::string& name, std::vector<std::string>& components) {
  return EntryPathComponents(name, components);
}

}  // namespace platform
