/*
 * Builds a minimal ELF image in memory around a version note, and steps or rewrites the four
 * numbers of such a version.
 */
#include "support/ElfFixture.h"

#include <elf.h>

#include <cstring>

#include "support/TempDir.h"

std::string ElfWithVersion(const platform::VersionQuad& numbers, size_t filler) {
  const platform::VersionNoteLayout note = platform::MakeVersionNote(numbers);
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof(Elf64_Ehdr);
  header.e_shentsize = sizeof(Elf64_Shdr);
  // Entry 0 stays zeroed, as ELF reserves it; entry 1 describes the note. The table follows the
  // note directly and the filler comes last, so no offset depends on its length.
  header.e_shnum = 2;
  header.e_shoff = sizeof(Elf64_Ehdr) + sizeof note;
  Elf64_Shdr sections[2]{};
  sections[1].sh_type = SHT_NOTE;
  sections[1].sh_offset = sizeof(Elf64_Ehdr);
  sections[1].sh_size = sizeof note;
  sections[1].sh_addralign = 4;
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(&note), sizeof note);
  bytes.append(reinterpret_cast<const char*>(sections), sizeof sections);
  return bytes + PatternBytes(filler, 11);
}

platform::VersionQuad VersionAbove(platform::VersionQuad numbers) {
  // The carry goes on only while a number wraps to 0: 1.2.3.max becomes 1.2.4.0.
  for (int i = 3; i >= 0 && ++numbers[static_cast<size_t>(i)] == 0; --i) {
  }
  return numbers;
}

platform::VersionQuad VersionBelow(platform::VersionQuad numbers) {
  for (int i = 3; i >= 0 && numbers[static_cast<size_t>(i)]-- == 0; --i) {
  }
  return numbers;
}

std::string WithVersion(std::string bytes, uint64_t noteOffset,
                        const platform::VersionQuad& numbers) {
  if (noteOffset + 8 > bytes.size()) return bytes;
  for (size_t i = 0; i < 4; ++i) {
    // Low byte first: 0x0102 is stored as 02 01.
    bytes[noteOffset + 2 * i] = static_cast<char>(numbers[i] & 0xFF);
    bytes[noteOffset + 2 * i + 1] = static_cast<char>(numbers[i] >> 8);
  }
  return bytes;
}
