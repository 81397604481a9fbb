#pragma once
// The launcher's own four file-version numbers, most significant first, set
// by the build.

#include <array>
#include <cstdint>
#include <string>

using VersionNumbers = std::array<uint16_t, 4>;

// The numbers of the executable at `path`. Only the running launcher's own
// file carries them on this platform: they are compiled in, so any readable
// file of ours gives them; a missing file gives false and zeros.
bool GetFileVersionNumbers(const std::string& path, VersionNumbers& numbers);
VersionNumbers BuildVersionNumbers();
