#pragma once
// Builds ZIP archive bytes for tests, including damaged and hostile ones:
// any name, method number, flags, attributes, and a stated CRC-32 or size
// that differs from the data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZipFixtureEntry {
  std::string name;
  std::string data;
  // 8 is deflated, 0 stored; any other number stores the data as it is
  // under that method.
  uint16_t method = 8;
  // Unix type and permission bits; 0 makes a DOS entry with `dosAttributes`.
  uint32_t unixMode = 0100644;
  uint8_t dosAttributes = 0;
  bool encrypted = false;              // sets the flag only
  bool utf8Name = true;                // else the name's bytes are in code page 437
  std::optional<uint32_t> crc;         // stated instead of the real one
  std::optional<uint32_t> statedSize;  // uncompressed size in the central directory
  // A 64-bit uncompressed size in the central directory's Zip64 field.
  std::optional<uint64_t> zip64Size;
  // The local header gives both sizes in its Zip64 field (the uncompressed
  // one from `zip64Size`).
  bool zip64Local = false;
  // The local header offset the central directory states (the entry's own
  // header and data are written all the same): another entry's offset, or
  // one inside another entry's data, makes the two overlap.
  std::optional<uint32_t> statedOffset;
  // Stored as the entry's data in place of `data` compressed; `crc` and
  // `statedSize` then say what it unpacks to.
  std::optional<std::string> rawBody;
  uint16_t dosDate = (40 << 9) | (6 << 5) | 15;  // 2020-06-15
  uint16_t dosTime = (12 << 11) | (30 << 5);     // 12:30:00
};

std::string BuildZip(const std::vector<ZipFixtureEntry>& entries);

// An entry of `size` zero bytes, deflated as it is built, without ever
// holding the whole in memory: the classic archive bomb. Above 4 GiB its
// sizes are Zip64 ones. An archive of 65,535 entries or more gets the Zip64
// end record.
ZipFixtureEntry ZipZeros(std::string name, uint64_t size);

inline ZipFixtureEntry ZipFile(std::string name, std::string data, uint32_t mode = 0100644) {
  ZipFixtureEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.unixMode = mode;
  return entry;
}

inline ZipFixtureEntry ZipFolder(std::string name, uint32_t mode = 040755) {
  ZipFixtureEntry entry;
  entry.name = std::move(name);
  entry.method = 0;
  entry.unixMode = mode;
  entry.dosAttributes = 0x10;
  return entry;
}
