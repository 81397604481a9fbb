#include "platform/install_file.h"

#include <windows.h>

#include <random>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/windows/wide.h"

namespace platform {

using windows::FromHandle;
using windows::ToHandle;
using windows::Wide;

namespace {

constexpr size_t kCopyPiece = 65536;

std::string RandomSuffix() {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[pick() % (sizeof kLetters - 1)];
  return suffix;
}

bool CopyAll(HANDLE from, HANDLE to) {
  std::vector<char> buffer(kCopyPiece);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return false;
    }
    if (got == 0) return true;
    DWORD put = 0;
    if (!::WriteFile(to, buffer.data(), got, &put, nullptr) || put != got) return false;
  }
}

// A new file "<folder>\<prefix>XXXXXX<extension>" open for writing.
HANDLE CreateUnique(const std::string& folder, const std::string& prefix,
                    const std::string& extension, std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = paths::Join(folder, prefix + RandomSuffix() + extension);
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

std::string FolderOf(const std::string& path) {
  std::string folder = paths::Parent(path);
  return folder.empty() ? "." : folder;
}

std::string AsidePrefix(const std::string& target) {
  return "." + paths::FileName(target) + ".old-";
}

// Removes what earlier installs over `target` renamed aside; one whose
// program still runs stays until a later install.
void RemoveLeftovers(const std::string& target) {
  std::string folder = FolderOf(target);
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileW(Wide(paths::Join(folder, AsidePrefix(target) + "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string path =
        paths::Join(folder, windows::Narrow(found.cFileName, wcslen(found.cFileName)));
    SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(Wide(path).c_str())) {
      SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool Replace(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

std::unique_ptr<SealedCopy> SealedCopy::Make(const std::string& path, uint64_t maxBytes) {
  if (!IsRegularFile(path)) return nullptr;
  HANDLE from = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (from == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(from, &size) && static_cast<uint64_t>(size.QuadPart) <= maxBytes;
  std::string folder = ProgramTempFolder();
  std::string copyPath;
  // Its extension keeps it a program the system will start.
  std::string extension = paths::FileName(path);
  size_t dot = extension.rfind('.');
  extension = dot == std::string::npos ? "" : extension.substr(dot);
  HANDLE copy = ok && !folder.empty() ? CreateUnique(folder, "update-", extension, copyPath)
                                      : INVALID_HANDLE_VALUE;
  ok = copy != INVALID_HANDLE_VALUE && CopyAll(from, copy);
  CloseHandle(from);
  if (copy != INVALID_HANDLE_VALUE) {
    // The file may have grown while it was read: the copy is what counts.
    ok = ok && GetFileSizeEx(copy, &size) && static_cast<uint64_t>(size.QuadPart) <= maxBytes;
    CloseHandle(copy);
  }
  // Held for reading only, shared for reading only: nobody may write,
  // rename or delete it while the object lives; a program can still be
  // started from it.
  HANDLE held = ok ? CreateFileW(Wide(copyPath).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                   : INVALID_HANDLE_VALUE;
  if (held == INVALID_HANDLE_VALUE) {
    if (!copyPath.empty()) DeleteFileW(Wide(copyPath).c_str());
    return nullptr;
  }
  return std::unique_ptr<SealedCopy>(new SealedCopy(FromHandle(held), copyPath));
}

SealedCopy::~SealedCopy() {
  CloseHandle(ToHandle(m_fd));
  DeleteFileW(Wide(m_path).c_str());
}

std::string RunningProgramImage() {
  return ExecutablePath();
}

bool InstallFileOver(const std::string& source, const std::string& target) {
  RemoveLeftovers(target);
  HANDLE from = CreateFileW(Wide(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE) return false;
  std::string temp;
  HANDLE to = CreateUnique(FolderOf(target), "." + paths::FileName(target) + ".new-", "", temp);
  if (to == INVALID_HANDLE_VALUE) {
    CloseHandle(from);
    return false;
  }
  bool ok = CopyAll(from, to) && FlushFileBuffers(to);
  CloseHandle(from);
  ok = CloseHandle(to) && ok;
  const std::wstring wideTemp = Wide(temp), wideTarget = Wide(target);
  if (ok && !Replace(wideTemp, wideTarget)) {
    // A running program may be renamed but not replaced: it goes aside
    // first, and comes back when the new file cannot take its place.
    std::string aside;
    HANDLE placeholder = CreateUnique(FolderOf(target), AsidePrefix(target), "", aside);
    ok = placeholder != INVALID_HANDLE_VALUE;
    if (ok) CloseHandle(placeholder);
    const std::wstring wideAside = Wide(aside);
    ok = ok && Replace(wideTarget, wideAside);
    if (ok && !Replace(wideTemp, wideTarget)) {
      Replace(wideAside, wideTarget);
      ok = false;
    }
    if (ok && !DeleteFileW(wideAside.c_str())) {
      SetFileAttributesW(wideAside.c_str(), FILE_ATTRIBUTE_HIDDEN);
    } else if (!ok && !aside.empty()) {
      DeleteFileW(wideAside.c_str());
    }
  }
  if (!ok) DeleteFileW(wideTemp.c_str());
  return ok;
}

bool CanReplaceFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return false;
  }
  // The folder's access rules decide; asking them is trying.
  std::string probe;
  HANDLE file = CreateUnique(FolderOf(path), ".vantexor-probe-", "", probe);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  DeleteFileW(Wide(probe).c_str());
  return true;
}

// Windows has no package manager's program folders.
bool InPackageManagersFolder(const std::string&) {
  return false;
}

}  // namespace platform
