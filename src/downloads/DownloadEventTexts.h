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
