#pragma once
// The names a downloaded file goes by in the download folder: the last
// segment of its URL as the final name, "<name>.vantexo" while it is being
// downloaded and "<name>.vantexo2" once it is complete. Shared by the split
// and the multi-file downloader.

#include <set>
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

// The name a file's partial and finished copies are made from (the `name`
// of PartialFilePath and FinishedFilePath): the file's own name, unless
// "<name>.vantexo" or "<name>.vantexo2" is the final name of a file of the
// game, which the copies would overwrite or take for their own; then the
// first of "<name>~1", "<name>~2", ... whose copies clash with no final
// name.
std::string WorkName(const std::string& name, const std::set<std::string>& finalNames);
