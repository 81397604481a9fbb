#pragma once
// The data texts of the download page events, exactly as the page reads
// them: unquoted keys, texts inserted unchanged, 64-bit numbers in decimal.

#include <cstdint>
#include <string>

std::string DownloadSizesText(const std::string& gid, uint64_t current, uint64_t total);
std::string DownloadProgressText(const std::string& gid, uint64_t current, uint64_t total,
                                 int32_t speed);
std::string DownloadErrorText(uint32_t code);
std::string DownloadGidText(const std::string& gid);
std::string DownloadCompletedText(const std::string& gid, const std::string& executablePath);
