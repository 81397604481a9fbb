#pragma once
// What a check pass found of a game in its download folder, in numbers for
// the page, and the removal of a game's files from that folder. UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "downloads/CDownloadFileEntry.h"

struct InstalledGameCounts {
  uint32_t good = 0;        // complete, with the right digest
  uint32_t damaged = 0;     // a file of the name is there, but not the right one
  uint32_t missing = 0;     // nothing of the name, or only a partial download
  uint64_t fetchBytes = 0;  // what a download would still fetch
};

// From the entries as a finished check pass left them in `folder`.
InstalledGameCounts CountCheckedFiles(
    const std::string& folder, const std::vector<std::unique_ptr<CDownloadFileEntry>>& files);

enum class RemoveResult : uint32_t {
  kRemoved = 0,     // every file of the game that was there is gone
  kBadName = 3,     // a file's name would address the folder or its parent: nothing removed
  kNotRemoved = 4,  // some file could not be deleted; the others are gone
};

struct RemovedFiles {
  uint32_t count = 0;
  uint64_t bytes = 0;
};

// Deletes, for each name, the final file and its partial and finished
// copies in `folder`, where they are plain files; folders, links' targets
// and every other file stay.
RemoveResult RemoveGameFiles(const std::string& folder, const std::vector<std::string>& names,
                             RemovedFiles& removed);
