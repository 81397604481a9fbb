#pragma once
// The data texts of the download page events, exactly as the page reads
// them: unquoted keys, texts inserted unchanged, 64-bit numbers in decimal.

#include <cstdint>
#include <string>

#include "base/StopCause.h"

std::string DownloadSizesText(const std::string& gid, uint64_t current, uint64_t total);
std::string DownloadProgressText(const std::string& gid, uint64_t current, uint64_t total,
                                 int32_t speed);
// "stopErr: N" with the cause's number.
std::string DownloadErrorText(StopCause cause);
std::string DownloadGidText(const std::string& gid);
std::string DownloadCompletedText(const std::string& gid, const std::string& executablePath);

// The answers and events of the page's game tools (free space, verify,
// remove).
std::string DiskSpaceText(uint64_t free, uint64_t total);
std::string VerifyProgressText(const std::string& gid, uint32_t checkedFiles, uint32_t totalFiles,
                               uint64_t checkedBytes, uint64_t totalSize);
std::string VerifyResultText(const std::string& gid, uint32_t good, uint32_t damaged,
                             uint32_t missing, uint64_t fetchBytes, uint64_t totalSize);
std::string RemoveResultText(const std::string& gid, uint32_t files, uint64_t bytes);
