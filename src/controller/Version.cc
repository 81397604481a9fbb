/*
 * Answers with compiled-in numbers; the path decides only between them and zeros, and the file
 * itself is not opened.
 */
#include "controller/Version.h"

#include "platform/files.h"

VersionNumbers BuildVersionNumbers() {
  return {VANTEXOR_VERSION_1, VANTEXOR_VERSION_2, VANTEXOR_VERSION_3, VANTEXOR_VERSION_4};
}

bool GetFileVersionNumbers(const std::string& path, VersionNumbers& numbers) {
  if (path.empty() || !platform::PathExists(path)) {
    numbers = {0, 0, 0, 0};
    return false;
  }
  numbers = BuildVersionNumbers();
  return true;
}
