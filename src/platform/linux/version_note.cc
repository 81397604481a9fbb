/*
 * Reads a version of four 16-bit numbers from a note section of an ELF file, without loading the
 * file as code. The ELF header leads to the section table, and each note section of acceptable
 * size is read and walked until the first matching note. Offsets and sizes are checked against the
 * file size before they drive an allocation or a read. A file that cannot be read or holds no
 * match gives an empty result.
 */
#include "platform/version_note.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/linux/retry.h"

namespace platform {

namespace {

using linux_detail::RetryOnEintr;

// Notes larger than this are not ours; reading stops there.
constexpr uint64_t kMaxNoteSection = 65536;
constexpr uint16_t kMaxSections = 4096;

// pread may deliver less than asked, so this loops until `length` is used up; end of file counts
// as failure.
bool ReadExactly(int fd, uint64_t offset, void* buffer, size_t length) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (length > 0) {
    ssize_t got =
        RetryOnEintr([&] { return ::pread(fd, bytes, length, static_cast<off_t>(offset)); });
    if (got <= 0) return false;
    bytes += got;
    offset += static_cast<uint64_t>(got);
    length -= static_cast<size_t>(got);
  }
  return true;
}

// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
uint64_t Align4(uint64_t value) {
  return (value + 3) & ~uint64_t{3};
}

// Walks the notes of one section; `base` is its offset in the file.
std::optional<VersionNote> FindInNotes(const std::vector<uint8_t>& notes, uint64_t base) {
  uint64_t at = 0;
  // `at` never exceeds the size, because a larger `next` is refused below, so this subtraction
  // cannot wrap.
  while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr header;
    std::memcpy(&header, notes.data() + at, sizeof header);
    uint64_t name = at + sizeof header;
    // The sums are 64-bit, so 32-bit lengths from the file cannot overflow them. A note at 0 with
    // a 9-byte name and 8 bytes of data has its name at 12, its data at 24 and its successor at
    // 32.
    uint64_t desc = name + Align4(header.n_namesz);
    uint64_t next = desc + Align4(header.n_descsz);
    if (next > notes.size()) return std::nullopt;
    if (header.n_type == kVersionNoteType && header.n_namesz == sizeof kVersionNoteName &&
        header.n_descsz == 8 &&
        std::memcmp(notes.data() + name, kVersionNoteName, sizeof kVersionNoteName) == 0) {
      VersionNote note;
      for (size_t i = 0; i < 4; ++i) {
        // Low byte first: bytes 0x02, 0x01 give 0x0102.
        note.numbers[i] =
            static_cast<uint16_t>(notes[desc + 2 * i] | (notes[desc + 2 * i + 1] << 8));
      }
      note.offset = base + desc;
      return note;
    }
    at = next;
  }
  return std::nullopt;
}

}  // namespace

std::optional<VersionNote> ReadVersionNote(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the regular-file test then
  // refuses it.
  int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);

  Elf64_Ehdr elf;
  if (!ReadExactly(fd, 0, &elf, sizeof elf)) return std::nullopt;
  // The structures are copied from the file as they are, so only 64-bit little-endian files with
  // the expected section entry size can be read.
  if (std::memcmp(elf.e_ident, ELFMAG, SELFMAG) != 0 || elf.e_ident[EI_CLASS] != ELFCLASS64 ||
      elf.e_ident[EI_DATA] != ELFDATA2LSB || elf.e_shentsize != sizeof(Elf64_Shdr) ||
      elf.e_shnum == 0 || elf.e_shnum > kMaxSections) {
    return std::nullopt;
  }
  uint64_t tableSize = uint64_t{elf.e_shnum} * sizeof(Elf64_Shdr);
  // Compared by subtraction, since e_shoff plus the table size could wrap.
  if (elf.e_shoff > fileSize || tableSize > fileSize - elf.e_shoff) return std::nullopt;
  std::vector<Elf64_Shdr> sections(elf.e_shnum);
  if (!ReadExactly(fd, elf.e_shoff, sections.data(), tableSize)) return std::nullopt;

  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_NOTE || section.sh_size > kMaxNoteSection) continue;
    if (section.sh_offset > fileSize || section.sh_size > fileSize - section.sh_offset) continue;
    std::vector<uint8_t> notes(section.sh_size);
    // An unreadable section is passed over, as a later one may still hold the note.
    if (!ReadExactly(fd, section.sh_offset, notes.data(), notes.size())) continue;
    if (std::optional<VersionNote> note = FindInNotes(notes, section.sh_offset)) return note;
  }
  return std::nullopt;
}

}  // namespace platform
