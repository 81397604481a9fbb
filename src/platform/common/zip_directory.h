#pragma once
// Where each entry of a ZIP archive lies in the file, read from the central
// directory: the offset of its local header, its sizes and CRC-32, and how
// far its data may reach before another entry (or the directory) begins.
// Entries whose stated header and data reach into another entry's are
// marked: sharing data is how a small archive claims gigabytes.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform::zip_detail {

struct ZipEntryPlace {
  uint64_t localOffset = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t nameLength = 0;
  // Where the next entry's local header or the central directory begins:
  // the entry's header and data must end at or before it.
  uint64_t limit = 0;
  bool overlaps = false;
  // What the directory says of the entry beyond its place, for readers
  // that take the headers from here.
  std::string name;    // the stored bytes
  uint16_t flags = 0;  // bit 0: encrypted, bit 11: the name is UTF-8
  uint8_t system = 0;  // the high byte of "version made by"
  uint32_t externalAttributes = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
};

// Reads exactly `length` bytes at `offset`; false when the file ends first
// or cannot be read.
bool ReadZipBytes(FileHandle file, uint64_t offset, unsigned char* data, size_t length);

// Reads the central directory of the archive open as `file`, `fileSize`
// bytes long (Zip64 records included). False, with a short reason, when no
// directory is found or it is damaged.
bool ReadZipDirectory(FileHandle file, uint64_t fileSize, std::vector<ZipEntryPlace>& places,
                      std::string* error);

// Reads the entry's local header and gives the offset of its data. False
// when there is no local header there; `overlaps` is set when the data, as
// the local header places it, reaches past the entry's limit.
// The same from the local header's first 30 bytes, read already.
void ParseZipLocalHeader(const unsigned char* header, const ZipEntryPlace& place,
                         uint64_t& dataOffset, bool& overlaps);
inline constexpr size_t kZipLocalHeaderSize = 30;
bool IsZipLocalHeader(const unsigned char* header);
bool LocateZipEntryData(FileHandle file, const ZipEntryPlace& place, uint64_t& dataOffset,
                        bool& overlaps);

// The entry's name as UTF-8: stored UTF-8 as it is, else read in the old
// DOS code page (437) unless it already reads as UTF-8.
std::string ZipNameText(const ZipEntryPlace& place);
// A DOS date and time (local time) as seconds since the epoch; 0 for none.
int64_t ZipDosTime(uint16_t date, uint16_t time);

}  // namespace platform::zip_detail
