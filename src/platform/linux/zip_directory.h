#pragma once
// Where each entry of a ZIP archive lies in the file, read from the central
// directory: the offset of its local header, its sizes and CRC-32, and how
// far its data may reach before another entry (or the directory) begins.
// Entries whose stated header and data reach into another entry's are
// marked: sharing data is how a small archive claims gigabytes.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::linux_detail {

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
};

// Reads exactly `length` bytes at `offset`; false when the file ends first
// or cannot be read.
bool ReadZipBytes(int fd, uint64_t offset, unsigned char* data, size_t length);

// Reads the central directory of the archive open at `fd`, `fileSize`
// bytes long (Zip64 records included). False, with a short reason, when no
// directory is found or it is damaged.
bool ReadZipDirectory(int fd, uint64_t fileSize, std::vector<ZipEntryPlace>& places,
                      std::string* error);

// Reads the entry's local header and gives the offset of its data. False
// when there is no local header there; `overlaps` is set when the data, as
// the local header places it, reaches past the entry's limit.
bool LocateZipEntryData(int fd, const ZipEntryPlace& place, uint64_t& dataOffset, bool& overlaps);

}  // namespace platform::linux_detail
