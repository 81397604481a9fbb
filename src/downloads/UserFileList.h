#pragma once
// The partial downloads of a folder as the page lists them: every
// "*.vantexo" file with its done bytes, total size and expected digest. A
// partial file whose state cannot be read is of no use and is deleted.
// User-interface thread.

#include <cstdint>
#include <string>

enum : uint32_t {
  kUserFilesListed = 0,
  kUserFilesNoFolder = 2,  // empty, or not an existing folder
  kUserFilesNone = 3,      // no "*.vantexo" name in the folder
};

// Fills `data` with the list text when the result is kUserFilesListed.
uint32_t ListUserFiles(const std::string& folder, std::string& data);
