/*
 * Counts a game's checked entries as good, damaged or missing, and deletes a game's files by name.
 * Both functions take a negative PlainFileBytes to mean that no plain file is there.
 */
#include "downloads/InstalledGame.h"

#include <algorithm>

#include "downloads/DownloadFileNames.h"
#include "platform/files.h"

InstalledGameCounts CountCheckedFiles(
    const std::string& folder, const std::vector<std::unique_ptr<CDownloadFileEntry>>& files) {
  InstalledGameCounts counts;
  for (const auto& entry : files) {
    if (entry->m_bComplete != 0) {
      ++counts.good;
      continue;
    }
    // The min keeps the unsigned difference from wrapping: 30 of 100 present adds 70, 120 of 100
    // adds 0.
    counts.fetchBytes += entry->m_nSize - std::min(entry->m_nPresent, entry->m_nSize);
    // The check pass leaves a final file that fails its digest in place
    // until a new copy replaces it.
    std::string name = LastUrlSegment(entry->m_strUrl);
    if (IsUsableFileName(name) && platform::PlainFileBytes(FinalFilePath(folder, name)) >= 0) {
      ++counts.damaged;
    } else {
      ++counts.missing;
    }
  }
  return counts;
}

RemoveResult RemoveGameFiles(const std::string& folder, const std::vector<std::string>& names,
                             RemovedFiles& removed) {
  removed = {};
  // All names are checked before the first deletion; in a single loop, a bad name late in the list
  // would be found after earlier files were gone.
  for (const std::string& name : names) {
    if (!IsUsableFileName(name)) return RemoveResult::kBadName;
  }
  RemoveResult result = RemoveResult::kRemoved;
  for (const std::string& name : names) {
    for (const std::string& path : {FinalFilePath(folder, name), PartialFilePath(folder, name),
                                    FinishedFilePath(folder, name)}) {
      int64_t bytes = platform::PlainFileBytes(path);
      if (bytes < 0) continue;
      if (platform::RemoveFile(path)) {
        ++removed.count;
        removed.bytes += static_cast<uint64_t>(bytes);
      } else {
        // The loop goes on, so one failure does not keep the other files.
        result = RemoveResult::kNotRemoved;
      }
    }
  }
  return result;
}
