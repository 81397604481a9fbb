/*
 * Lists a folder's partial downloads as text for the page, deleting those that
 * CSplitDownloadInfo::Inspect rejects.
 */
#include "downloads/UserFileList.h"

#include <cinttypes>
#include <vector>

#include "base/Text.h"
#include "downloads/CSplitDownloadInfo.h"
#include "platform/files.h"
#include "platform/folder_files.h"
#include "platform/paths.h"

uint32_t ListUserFiles(const std::string& folder, std::string& data) {
  data.clear();
  if (folder.empty() || !platform::IsDirectory(folder)) return kUserFilesNoFolder;
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder, entries)) return kUserFilesNoFolder;
  // Points into entries, which must not change while matches is in use.
  std::vector<const platform::FolderEntry*> matches;
  for (const platform::FolderEntry& entry : entries) {
    if (platform::MatchesPattern(entry.name, "*.vantexo")) matches.push_back(&entry);
  }
  // Decided by names alone: if every match is then skipped or deleted, the result is still
  // kUserFilesListed, with an empty list.
  if (matches.empty()) return kUserFilesNone;

  data = "{files:[";
  bool first = true;
  for (const platform::FolderEntry* entry : matches) {
    if (entry->isDirectory || entry->name[0] == '.') continue;
    std::string path = folder + platform::paths::kSeparator + entry->name;
    uint64_t size = 0;
    uint64_t done = 0;
    std::string tag;
    if (!CSplitDownloadInfo::Inspect(path, size, done, tag)) {
      platform::RemoveFile(path);
      continue;
    }
    // The separator goes before an item, since whether another one follows is not known until it
    // has been inspected.
    data += first ? "\r\n" : ",\r\n";
    data += Format("{path:\"%s\", currentSize:%" PRId64 ", totalSize:%" PRId64 ", md5:\"%s\"}",
                   EventDataString(path).c_str(), static_cast<int64_t>(done),
                   static_cast<int64_t>(size), EventDataString(tag).c_str());
    first = false;
  }
  data += "\r\n]}";
  return kUserFilesListed;
}
