// On Windows the four numbers are the file version of the executable's
// VERSIONINFO resource: found by walking the PE file's resource directory
// (type 16, its first name and language) to the fixed file information,
// whose two double words hold the numbers, most significant first. Every
// offset and size is checked against the file before it is read.

#include "platform/version_note.h"

#include <cstring>
#include <vector>

#include "platform/files.h"

namespace platform {

namespace {

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kVersionResourceType = 16;
constexpr uint16_t kMaxSections = 96;
// A version resource larger than this is not ours.
constexpr uint32_t kMaxVersionResource = 65536;

class Reader {
 public:
  explicit Reader(FileHandle file) : m_file(file), m_size(FileSize(file)) {}
  bool Read(uint64_t offset, void* buffer, size_t length) const {
    if (m_size < 0 || offset > static_cast<uint64_t>(m_size) ||
        length > static_cast<uint64_t>(m_size) - offset) {
      return false;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (length > 0) {
      int64_t got = ReadFileAt(m_file, bytes, length, offset);
      if (got <= 0) return false;
      bytes += got;
      offset += static_cast<uint64_t>(got);
      length -= static_cast<size_t>(got);
    }
    return true;
  }
  bool U16(uint64_t offset, uint16_t& value) const { return Read(offset, &value, 2); }
  bool U32(uint64_t offset, uint32_t& value) const { return Read(offset, &value, 4); }

 private:
  FileHandle m_file;
  int64_t m_size;
};

struct Section {
  uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

// The file offset of a relative virtual address, through the section table.
bool ToFileOffset(const std::vector<Section>& sections, uint32_t rva, uint32_t length,
                  uint64_t& offset) {
  for (const Section& s : sections) {
    uint64_t size = s.rawSize < s.virtualSize || s.virtualSize == 0 ? s.rawSize : s.virtualSize;
    if (rva >= s.virtualAddress && uint64_t{rva} - s.virtualAddress + length <= size) {
      offset = uint64_t{s.rawOffset} + (rva - s.virtualAddress);
      return true;
    }
  }
  return false;
}

// The first entry of a resource directory at `directory` (a file offset),
// or the entry whose numeric identifier is `id`; its offset field.
bool DirectoryEntry(const Reader& in, uint64_t directory, int64_t id, uint32_t& target) {
  uint16_t named = 0, numbered = 0;
  if (!in.U16(directory + 12, named) || !in.U16(directory + 14, numbered)) return false;
  uint32_t count = uint32_t{named} + numbered;
  for (uint32_t i = 0; i < count && i < 4096; ++i) {
    uint32_t name = 0, offset = 0;
    uint64_t entry = directory + 16 + 8 * uint64_t{i};
    if (!in.U32(entry, name) || !in.U32(entry + 4, offset)) return false;
    if (id < 0 || ((name & 0x80000000u) == 0 && name == static_cast<uint32_t>(id))) {
      target = offset;
      return true;
    }
  }
  return false;
}

std::optional<VersionNote> FromFile(const Reader& in) {
  uint16_t mz = 0;
  uint32_t pe = 0, signature = 0;
  if (!in.U16(0, mz) || mz != 0x5A4D || !in.U32(0x3C, pe) || !in.U32(pe, signature) ||
      signature != 0x00004550) {
    return std::nullopt;
  }
  uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!in.U16(pe + 6, sectionCount) || !in.U16(pe + 20, optionalSize) ||
      sectionCount > kMaxSections || !in.U16(pe + 24, magic)) {
    return std::nullopt;
  }
  // The resource table's entry among the data directories.
  uint64_t directories = pe + 24 + (magic == 0x20B ? 112 : 96);
  uint32_t resourceRva = 0, resourceSize = 0;
  if (!in.U32(directories + 16, resourceRva) || !in.U32(directories + 20, resourceSize) ||
      resourceRva == 0) {
    return std::nullopt;
  }
  std::vector<Section> sections(sectionCount);
  uint64_t table = pe + 24 + uint64_t{optionalSize};
  for (uint16_t i = 0; i < sectionCount; ++i) {
    uint64_t at = table + 40 * uint64_t{i};
    Section& s = sections[i];
    if (!in.U32(at + 8, s.virtualSize) || !in.U32(at + 12, s.virtualAddress) ||
        !in.U32(at + 16, s.rawSize) || !in.U32(at + 20, s.rawOffset)) {
      return std::nullopt;
    }
  }
  uint64_t root = 0;
  if (!ToFileOffset(sections, resourceRva, 16, root)) return std::nullopt;
  // Type, then name, then language; each level but the last is a directory.
  uint32_t entry = 0;
  if (!DirectoryEntry(in, root, kVersionResourceType, entry) || (entry & 0x80000000u) == 0 ||
      !DirectoryEntry(in, root + (entry & 0x7FFFFFFFu), -1, entry) || (entry & 0x80000000u) == 0 ||
      !DirectoryEntry(in, root + (entry & 0x7FFFFFFFu), -1, entry) || (entry & 0x80000000u) != 0) {
    return std::nullopt;
  }
  uint32_t dataRva = 0, dataSize = 0;
  if (!in.U32(root + entry, dataRva) || !in.U32(root + entry + 4, dataSize) ||
      dataSize > kMaxVersionResource) {
    return std::nullopt;
  }
  uint64_t data = 0;
  if (!ToFileOffset(sections, dataRva, dataSize, data)) return std::nullopt;
  std::vector<uint8_t> bytes(dataSize);
  if (!in.Read(data, bytes.data(), bytes.size())) return std::nullopt;
  // The fixed information follows the block's header and its key, on a
  // four-byte boundary.
  for (size_t at = 0; at + 16 <= bytes.size(); at += 4) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + at, 4);
    if (word != kFixedInfoSignature) continue;
    uint32_t high, low;
    std::memcpy(&high, bytes.data() + at + 8, 4);
    std::memcpy(&low, bytes.data() + at + 12, 4);
    VersionNote note;
    note.numbers = {static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high),
                    static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low)};
    note.offset = data + at + 8;
    return note;
  }
  return std::nullopt;
}

}  // namespace

std::optional<VersionNote> ReadVersionNote(const std::string& path) {
  if (!IsRegularFile(path)) return std::nullopt;
  FileHandle file = OpenFile(path, true, false, Disposition::kOpenExisting);
  if (file == kInvalidFile) return std::nullopt;
  std::optional<VersionNote> note = FromFile(Reader(file));
  CloseFile(file);
  return note;
}

}  // namespace platform
