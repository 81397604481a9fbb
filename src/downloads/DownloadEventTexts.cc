#include "downloads/DownloadEventTexts.h"

#include <cinttypes>

#include "base/Text.h"

std::string DownloadSizesText(const std::string& gid, uint64_t current, uint64_t total) {
  return Format("{gid:\"%s\",currentSize:%" PRId64 ", totalSize:%" PRId64 "}",
                EventDataString(gid).c_str(), static_cast<int64_t>(current),
                static_cast<int64_t>(total));
}

std::string DownloadProgressText(const std::string& gid, uint64_t current, uint64_t total,
                                 int32_t speed) {
  return Format("{gid:\"%s\",currentSize:%" PRId64 ", totalSize:%" PRId64 ", speed:%d}",
                EventDataString(gid).c_str(), static_cast<int64_t>(current),
                static_cast<int64_t>(total), speed);
}

std::string DownloadErrorText(StopCause cause) {
  return Format("stopErr: %u", StopCauseCode(cause));
}

std::string DownloadGidText(const std::string& gid) {
  return Format("{gid:\"%s\"}", EventDataString(gid).c_str());
}

std::string DownloadCompletedText(const std::string& gid, const std::string& executablePath) {
  return Format("{gid:\"%s\",executablePath:\"%s\"}", EventDataString(gid).c_str(),
                EventDataString(executablePath).c_str());
}
