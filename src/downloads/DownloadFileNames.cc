#include "downloads/DownloadFileNames.h"

#include "platform/paths.h"

std::string LastUrlSegment(std::string_view url) {
  size_t slash = url.rfind('/');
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
