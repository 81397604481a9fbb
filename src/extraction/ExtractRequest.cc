/*
 * Cuts the archive list into paths and formats the two sizes of a progress event.
 */
#include "extraction/ExtractRequest.h"

#include <cinttypes>

#include "base/Text.h"

std::vector<std::string> SplitArchivePaths(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= list.size()) {
    size_t bar = list.find('|', start);
    // The last item has no bar after it, so the end of the text closes it: "a||b" gives "a" and
    // "b", an empty text gives nothing.
    if (bar == std::string::npos) bar = list.size();
    if (bar > start) paths.push_back(list.substr(start, bar - start));
    start = bar + 1;
  }
  return paths;
}

std::string ExtractProgressText(uint64_t current, uint64_t total) {
  return Format("currentSize:%" PRId64 ", totalSize:%" PRId64, static_cast<int64_t>(current),
                static_cast<int64_t>(total));
}
