// A stand-in for a newer launcher build: it carries a version note above the
// build's own, so that an update check accepts it, and when started it
// writes its arguments, each followed by "|", to the file named by
// VANTEXOR_TEST_RECORD.

#include <cstdio>
#include <cstdlib>

#include "platform/version_note.h"

__attribute__((used, section(".note.vantexor.version"),
               aligned(4))) constexpr platform::VersionNoteLayout kVersionNote =
    platform::MakeVersionNote({VANTEXOR_VERSION_1 + 1, 0, 0, 0});

int main(int argc, char** argv) {
  const char* path = std::getenv("VANTEXOR_TEST_RECORD");
  if (path == nullptr) return 1;
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(out, "%s|", argv[i]);
  return std::fclose(out) == 0 ? 0 : 1;
}
