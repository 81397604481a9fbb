#include "platform/folder_files.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/paths.h"
#include "platform/uiloop.h"
#include "platform/windows/wide.h"

namespace platform {

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(windows::Wide(paths::Join(folder, "*")).c_str(), FindExInfoBasic,
                                   &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    std::string name = windows::Narrow(found.cFileName, wcslen(found.cFileName));
    if (name == "." || name == "..") continue;
    entries.push_back({name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return true;
}

namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" any run, "?" any one byte; on a mismatch after a "*" the run takes one
// more byte and the rest is tried again.
bool Matches(const std::string& name, const std::string& pattern) {
  size_t n = 0, p = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool FolderIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE folder = CreateFileW(windows::Wide(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(folder, &info) != 0 &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(folder);
  return ok;
}

// The file travels on a thread of its own (a copy across volumes can take a
// while) while the loop keeps turning, as under the system's modal file
// operations.
bool MoveOne(const std::string& from, const std::string& to, bool replace) {
  std::atomic<bool> done{false};
  bool ok = false;
  std::thread mover([&] {
    ok = MoveFileExW(windows::Wide(from).c_str(), windows::Wide(to).c_str(),
                     MOVEFILE_COPY_ALLOWED | (replace ? MOVEFILE_REPLACE_EXISTING : 0)) != 0;
    done.store(true, std::memory_order_release);
  });
  RunUiLoopUntil([&] { return done.load(std::memory_order_acquire); }, 0xFFFFFFFFu);
  mover.join();
  return ok;
}

}  // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  return Matches(name, pattern);
}

// The same volume and the same file index, however the paths are written.
bool SameFolder(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return FolderIdentity(a, first) && FolderIdentity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

int MoveFilesInto(const std::string& fromFolder, const std::vector<std::string>& names,
                  const std::string& toFolder,
                  const std::function<bool(const std::string& name)>& confirmReplace) {
  int moved = 0;
  for (const std::string& name : names) {
    // Names come from a listing: nothing may lead outside the two folders
    // (no separator of either kind, no drive or stream colon).
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\:") != std::string::npos) {
      continue;
    }
    std::string to = paths::Join(toFolder, name);
    bool exists = GetFileAttributesW(windows::Wide(to).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (exists && !confirmReplace(name)) continue;
    if (MoveOne(paths::Join(fromFolder, name), to, exists)) ++moved;
  }
  return moved;
}

}  // namespace platform
