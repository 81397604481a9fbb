#pragma once
// The player's download speed limit: the kRegDword value "DownloadRateLimit"
// under the launcher's own key HKEY_CURRENT_USER\SOFTWARE\Vantexo\Vantexor,
// in KiB per second. The portal's page sets and deletes it with the
// registry commands; the download reads it at its start and once a second.

#include <cstdint>

inline constexpr const char* kDownloadRateLimitValue = "DownloadRateLimit";

// Bytes per second; 0 (no limit) when the value is absent, 0, or not a
// kRegDword.
uint64_t LoadDownloadRateLimit();
