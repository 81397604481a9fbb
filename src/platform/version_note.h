#pragma once
// The launcher's four version numbers as its executable file carries them,
// readable without running it: an ELF note named "Vantexor" of type 1 whose
// description is the four numbers, 16 bits each, little-endian, most
// significant first. The launcher defines the note from the build's
// numbers; a self-update reads it from the downloaded file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

using VersionQuad = std::array<uint16_t, 4>;

// The note as it lies in the file (the name padded to four bytes). Put one
// into the section ".note.vantexor.version" of an executable with
// MakeVersionNote.
struct VersionNoteLayout {
  uint32_t nameSize;
  uint32_t descSize;
  uint32_t type;
  char name[12];
  uint16_t numbers[4];
};
static_assert(sizeof(VersionNoteLayout) == 32);

inline constexpr char kVersionNoteName[] = "Vantexor";
inline constexpr uint32_t kVersionNoteType = 1;

constexpr VersionNoteLayout MakeVersionNote(const VersionQuad& numbers) {
  return {sizeof kVersionNoteName,
          8,
          kVersionNoteType,
          "Vantexor",
          {numbers[0], numbers[1], numbers[2], numbers[3]}};
}

struct VersionNote {
  VersionQuad numbers;
  uint64_t offset = 0;  // of the four numbers in the file
};

// The note of the ELF file at `path`; nothing when the file cannot be read,
// is not a 64-bit little-endian ELF file or carries no such note. A damaged
// or hostile file gives nothing, never a read outside it.
std::optional<VersionNote> ReadVersionNote(const std::string& path);

}  // namespace platform
