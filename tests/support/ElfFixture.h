#pragma once
// Small ELF files for the tests of the version an executable carries: a
// 64-bit little-endian header, a section table with one note section
// holding the launcher's version note, and filler bytes.

#include <cstddef>
#include <string>

#include "platform/version_note.h"

// An ELF file whose note says `numbers`, `filler` bytes long beyond that.
std::string ElfWithVersion(const platform::VersionQuad& numbers, size_t filler = 0);
// `numbers` with the last one raised or lowered by one (the others carry).
platform::VersionQuad VersionAbove(platform::VersionQuad numbers);
platform::VersionQuad VersionBelow(platform::VersionQuad numbers);
// `bytes` of an executable with its version note rewritten; unchanged when
// it carries none.
std::string WithVersion(std::string bytes, uint64_t noteOffset,
                        const platform::VersionQuad& numbers);
