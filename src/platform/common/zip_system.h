#pragma once
// What the ZIP reader (zip_archive.cc) takes from each system: opening the
// archive held against other writers, reading the entries' headers, and
// unpacking a small deflated entry in one go with its checksum.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/common/zip_directory.h"
#include "platform/files.h"

namespace platform::zip_detail {

// Zip64 archives may hold more than 65,535 entries; the bound keeps the
// directory read into memory (about 200 bytes an entry) reasonable.
inline constexpr uint64_t kMaxEntries = 1048576;
inline constexpr size_t kEndRecordSize = 22;  // the smallest archive: an empty directory

// Opens an existing archive for reading and writing and holds it against
// other writers; `size` gets its length. kInvalidFile, with a short reason,
// for a missing, read-only, non-regular or held file, or one too short to
// be an archive.
FileHandle OpenArchiveFile(const std::string& path, uint64_t& size, std::string* error);
// Closes it and lets other writers in again.
void CloseArchiveFile(FileHandle file);

// Every entry's place and header, read once at opening. An entry whose
// header cannot be read is kept, not `readable`. False, with a short
// reason, when the archive cannot be read as a whole.
bool ReadEntries(FileHandle file, uint64_t size, std::vector<ZipEntryPlace>& places,
                 std::vector<ZipEntryHeader>& headers, std::vector<bool>& readable,
                 std::string* error);

// The header's mode and kind from the entry's stored attributes: `system`
// is the high byte of "version made by" (3 for Unix). Shared by the
// systems' readers.
void SetKindAndMode(uint8_t system, uint32_t attributes, uint32_t umask, ZipEntryHeader& header);

// Unpacks a whole raw deflate stream in one call.
class WholeInflater {
 public:
  enum class Result { kOk, kTooLong, kCorrupt };
  WholeInflater();
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;
  bool Usable() const { return m_state != nullptr; }
  // kTooLong when the stream holds more than `capacity` bytes.
  Result Inflate(const unsigned char* input, size_t length, unsigned char* output, size_t capacity,
                 size_t& produced);

 private:
  void* m_state;
};

uint32_t Crc32(uint32_t crc, const unsigned char* data, size_t length);

}  // namespace platform::zip_detail
