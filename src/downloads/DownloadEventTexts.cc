/*
 * Builds each event's data text with one Format call, passing ids and paths through
 * EventDataString first. The functions share no state and check nothing: sizes go out as given,
 * even when current exceeds total. The temporary strings live until the full expression ends, so
 * their c_str pointers stay valid while Format runs.
 */
#include "downloads/DownloadEventTexts.h"

#include <cinttypes>

#include "base/Text.h"

// The casts match PRId64, which takes a signed argument; a size of 2^63 or more would print as
// negative. For the gid g1 with 5 of 10 bytes the text reads {gid:"g1",currentSize:5,
// totalSize:10}.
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

// Plain text without braces or a gid, so the text alone does not tell which download failed.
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

std::string DiskSpaceText(uint64_t free, uint64_t total) {
  return Format("{free:%" PRId64 ", total:%" PRId64 "}", static_cast<int64_t>(free),
                static_cast<int64_t>(total));
}

// checkedBytes goes out under the key checkedSize. Format matches arguments by position, so a
// reordered key needs its argument moved too.
std::string VerifyProgressText(const std::string& gid, uint32_t checkedFiles, uint32_t totalFiles,
                               uint64_t checkedBytes, uint64_t totalSize) {
  return Format("{gid:\"%s\",checkedFiles:%u, totalFiles:%u, checkedSize:%" PRId64
                ", totalSize:%" PRId64 "}",
                EventDataString(gid).c_str(), checkedFiles, totalFiles,
                static_cast<int64_t>(checkedBytes), static_cast<int64_t>(totalSize));
}

std::string VerifyResultText(const std::string& gid, uint32_t good, uint32_t damaged,
                             uint32_t missing, uint64_t fetchBytes, uint64_t totalSize) {
  return Format("{gid:\"%s\",good:%u, damaged:%u, missing:%u, fetchSize:%" PRId64
                ", totalSize:%" PRId64 "}",
                EventDataString(gid).c_str(), good, damaged, missing,
                static_cast<int64_t>(fetchBytes), static_cast<int64_t>(totalSize));
}

std::string RemoveResultText(const std::string& gid, uint32_t files, uint64_t bytes) {
  return Format("{gid:\"%s\",files:%u, size:%" PRId64 "}", EventDataString(gid).c_str(), files,
                static_cast<int64_t>(bytes));
}
