#pragma once
// The names a downloaded file goes by in the download folder: the last
// segment of its URL as the final name, "<name>.vantexo" while it is being
// downloaded and "<name>.vantexo2" once it is complete. Shared by the split
// and the multi-file downloader.

#include <string>
#include <string_view>

// The text after the last "/" of the URL, or the whole URL when it has none.
std::string LastUrlSegment(std::string_view url);
// False for names that would address the folder itself or its parent: an
// empty segment, "." and "..".
bool IsUsableFileName(std::string_view name);

std::string FinalFilePath(const std::string& folder, const std::string& name);
std::string PartialFilePath(const std::string& folder, const std::string& name);
std::string FinishedFilePath(const std::string& folder, const std::string& name);
