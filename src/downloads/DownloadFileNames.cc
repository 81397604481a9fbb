/*
 * Derives a download's names by plain string joining, without touching the disk. Folders and names
 * are taken as they come, so LastUrlSegment's result needs IsUsableFileName before a path is built
 * from it.
 */
#include "downloads/DownloadFileNames.h"

#include "platform/paths.h"

std::string LastUrlSegment(std::string_view url) {
  size_t slash = url.rfind('/');
  // A URL ending in a slash gives an empty name; a query string stays part of the name.
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

bool IsUsableFileName(std::string_view name) {
  return !name.empty() && name != "." && name != "..";
}

std::string FinalFilePath(const std::string& folder, const std::string& name) {
  return folder + platform::paths::kSeparator + name;
}
std::string PartialFilePath(const std::string& folder, const std::string& name) {
  return FinalFilePath(folder, name) + ".vantexo";
}
std::string FinishedFilePath(const std::string& folder, const std::string& name) {
  return FinalFilePath(folder, name) + ".vantexo2";
}

std::string WorkName(const std::string& name, const std::set<std::string>& finalNames) {
  auto clashes = [&](const std::string& stem) {
    return finalNames.count(stem + ".vantexo") != 0 || finalNames.count(stem + ".vantexo2") != 0;
  };
  if (!clashes(name)) return name;
  // Each stem clashes with at most two names: the search ends within the
  // game's file count.
  for (size_t n = 1;; ++n) {
    // With a.vantexo and a~1.vantexo2 among the final names, the name a becomes a~2.
    std::string stem = name + "~" + std::to_string(n);
    if (!clashes(stem)) return stem;
  }
}
