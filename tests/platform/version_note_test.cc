// The version note read from an executable file, and what a damaged or
// hostile file gives: nothing, never a read outside it.

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/version_note.h"
#include "support/ElfFixture.h"
#include "support/TempDir.h"

namespace {

// Each call overwrites the same file, so a test can try many contents in one folder.
std::optional<platform::VersionNote> ReadBytes(const TempDir& dir, const std::string& bytes) {
  std::string path = dir / "exe";
  EXPECT_TRUE(WriteFileBytes(path, bytes));
  return platform::ReadVersionNote(path);
}

// Overwrites bytes in place in the host's byte order. memcpy permits an unaligned offset, but the
// string must already reach to offset plus the size of the value.
template <typename T>
void Put(std::string& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

TEST(VersionNote, ReadFromTheFileWithWhereTheNumbersLie) {
  TempDir dir;
  // 300 and 65535 do not fit in one byte, so numbers read too narrowly would show.
  std::string bytes = ElfWithVersion({1, 2, 300, 65535}, 100);
  std::optional<platform::VersionNote> note = ReadBytes(dir, bytes);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->numbers, (platform::VersionQuad{1, 2, 300, 65535}));
  // Writing new numbers at the reported offset and reading them back proves that the offset points
  // at the numbers themselves.
  note = ReadBytes(dir, WithVersion(bytes, note->offset, {7, 0, 0, 9}));
  ASSERT_TRUE(note);
  EXPECT_EQ(note->numbers, (platform::VersionQuad{7, 0, 0, 9}));
  EXPECT_FALSE(platform::ReadVersionNote(dir / "missing"));
  EXPECT_FALSE(platform::ReadVersionNote(dir.Path()));  // a folder
}

TEST(VersionNote, DamagedOrHostileFilesGiveNothing) {
  TempDir dir;
  const std::string good = ElfWithVersion({1, 0, 0, 2});
  // The fixture lays out the ELF header, the note and then the section table. Entry 0 of an ELF
  // section table is reserved, so the note's section is the second entry.
  const size_t note = sizeof(Elf64_Ehdr);
  const size_t table = note + sizeof(platform::VersionNoteLayout);
  const size_t section = table + sizeof(Elf64_Shdr);
  // The note starts with three 32-bit fields, name size, description size and type, at 0, 4 and 8,
  // with the name at 12. Sizes are padded to four bytes: 0xFFFFFFFD + 3 wraps to 0 in 32 bits, so
  // a sum done that narrowly would pass a bounds check.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"not ELF", [](std::string& b) { b[1] = 'X'; }},
      {"32-bit", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; }},
      {"big-endian", [](std::string& b) { b[EI_DATA] = ELFDATA2MSB; }},
      {"table beyond the file",
       [](std::string& b) { Put<uint64_t>(b, offsetof(Elf64_Ehdr, e_shoff), 1u << 30); }},
      {"table offset wraps",
       [](std::string& b) { Put<uint64_t>(b, offsetof(Elf64_Ehdr, e_shoff), ~uint64_t{0} - 8); }},
      {"too many sections",
       [](std::string& b) { Put<uint16_t>(b, offsetof(Elf64_Ehdr, e_shnum), 65535); }},
      {"odd entry size",
       [](std::string& b) { Put<uint16_t>(b, offsetof(Elf64_Ehdr, e_shentsize), 40); }},
      {"note beyond the file",
       [&](std::string& b) {
         Put<uint64_t>(b, section + offsetof(Elf64_Shdr, sh_size), 1u << 20);
       }},
      {"note offset wraps",
       [&](std::string& b) {
         // With the largest offset, adding the section's size wraps round to a small number that
         // looks as if it lay inside the file.
         Put<uint64_t>(b, section + offsetof(Elf64_Shdr, sh_offset), ~uint64_t{0});
       }},
      {"name size wraps", [&](std::string& b) { Put<uint32_t>(b, note, 0xFFFFFFFFu); }},
      {"description size wraps", [&](std::string& b) { Put<uint32_t>(b, note + 4, 0xFFFFFFFDu); }},
      {"short description", [&](std::string& b) { Put<uint32_t>(b, note + 4, 4); }},
      {"other type", [&](std::string& b) { Put<uint32_t>(b, note + 8, 2); }},
      {"other name", [&](std::string& b) { b[note + 12 + 7] = 'z'; }},
      {"not a note section",
       [&](std::string& b) {
         Put<uint32_t>(b, section + offsetof(Elf64_Shdr, sh_type), SHT_PROGBITS);
       }},
  };
  for (const Case& c : cases) {
    // Each case damages a new copy, so exactly one thing is wrong at a time.
    std::string bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(ReadBytes(dir, bytes)) << c.what;
  }
  // Cut anywhere before its end, the file has no whole section table.
  for (size_t length = 0; length < good.size(); ++length) {
    EXPECT_FALSE(ReadBytes(dir, good.substr(0, length))) << length;
  }
  // The untouched bytes still read, so the refusals above come from the damage and not from the
  // fixture.
  EXPECT_TRUE(ReadBytes(dir, good));
}

}  // namespace
