// The entry writer's file calls on Windows. The system has no calls
// relative to an open folder, so each folder is held open by its full path
// without the right to delete or rename it: while held, no one can swap it
// for a junction or a link, and every name opened below it stays inside.
// Names are UTF-16 at the system call and compared without case, as the
// file system does.

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/common/entry_files.h"
#include "platform/system_error.h"
#include "platform/windows/wide.h"

namespace platform::entry_files {

using windows::FromHandle;
using windows::ToHandle;
using windows::Wide;

namespace {

// An open folder: its handle and the full path that names it.
struct OpenFolder {
  HANDLE handle;
  std::wstring path;
};

OpenFolder* FromFolder(Folder folder) {
  return reinterpret_cast<OpenFolder*>(folder);
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

EntryOutcome FileFailure(DWORD code, const char* what, std::string* error) {
  SetError(error, std::string(what) + ": " + SystemErrorText(static_cast<int>(code)));
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return EntryOutcome::kNoSpace;
  return EntryOutcome::kWriteFailed;
}

// Long paths pass the system's 260-character limit in their literal form.
std::wstring SystemPath(const std::wstring& path) {
  if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\", 0) == 0) return path;
  std::wstring literal = L"\\\\?\\" + path;
  std::replace(literal.begin(), literal.end(), L'/', L'\\');
  return literal;
}

std::wstring Below(Folder folder, const std::string& name) {
  return FromFolder(folder)->path + L"\\" + Wide(name);
}

HANDLE OpenFolderHandle(const std::wstring& path, DWORD flags) {
  return CreateFileW(SystemPath(path).c_str(),
                     FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

DWORD AttributesOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return INVALID_FILE_ATTRIBUTES;
  return info.dwFileAttributes;
}

// The attributes of `path` itself (a link is not followed), or
// INVALID_FILE_ATTRIBUTES.
DWORD AttributesAt(const std::wstring& path) {
  return GetFileAttributesW(SystemPath(path).c_str());
}

bool IsPlainFile(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

Folder Hold(HANDLE handle, std::wstring path) {
  return reinterpret_cast<Folder>(new OpenFolder{handle, std::move(path)});
}

}  // namespace

Folder OpenRoot(const std::string& root, bool create, EntryOutcome& failure, std::string* error) {
  if (create && !CreateDirectories(root)) {
    failure = FileFailure(GetLastError(), "create destination", error);
    return kNoFolder;
  }
  std::wstring path = Wide(root);
  std::replace(path.begin(), path.end(), L'/', L'\\');
  // The destination itself may be reached through a link, as its owner set
  // it up; only what lies below it is walked without following any.
  HANDLE handle = OpenFolderHandle(path, 0);
  if (handle == INVALID_HANDLE_VALUE) {
    failure = FileFailure(GetLastError(), "open destination", error);
    return kNoFolder;
  }
  if ((AttributesOf(handle) & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    failure = FileFailure(ERROR_DIRECTORY, "open destination", error);
    return kNoFolder;
  }
  return Hold(handle, std::move(path));
}

Folder OpenChild(Folder parent, const std::string& name, bool create, EntryOutcome& failure,
                 std::string* error) {
  const std::wstring path = Below(parent, name);
  HANDLE handle = OpenFolderHandle(path, FILE_FLAG_OPEN_REPARSE_POINT);
  DWORD code = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (handle == INVALID_HANDLE_VALUE && create &&
      (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
    if (!CreateDirectoryW(SystemPath(path).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      failure = FileFailure(GetLastError(), "create folder", error);
      return kNoFolder;
    }
    handle = OpenFolderHandle(path, FILE_FLAG_OPEN_REPARSE_POINT);
    code = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    failure = FileFailure(code, "open folder", error);
    return kNoFolder;
  }
  const DWORD attributes = AttributesOf(handle);
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    // A link or a junction in the way could lead out: refused.
    const bool link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    SetError(error, link ? "open folder: a link in the way" : "open folder: not a folder");
    failure = link ? EntryOutcome::kUnsafe : EntryOutcome::kWriteFailed;
    return kNoFolder;
  }
  return Hold(handle, path);
}

void CloseFolder(Folder folder) {
  if (folder == kNoFolder) return;
  OpenFolder* open = FromFolder(folder);
  CloseHandle(open->handle);
  delete open;
}

void SetFolderMode(Folder /*folder*/, uint32_t /*permissions*/) {
  // Folders here have no mode bits to give.
}

bool NameIsPlain(const std::string& name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|?*", c) != nullptr) return false;
  }
  // Device names stay devices whatever extension follows them.
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (stem == device) return false;
  }
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) &&
      stem[3] >= '0' && stem[3] <= '9') {
    return false;
  }
  return true;
}

bool NamesIgnoreCase() {
  return true;
}

FileHandle TakeFile(Folder folder, const std::string& leaf, uint32_t permissions, bool& existed,
                    EntryOutcome& failure, std::string* error) {
  const std::wstring path = SystemPath(Below(folder, leaf));
  // Shared for reading only: others may read the file while it is written,
  // not write it. DELETE lets a failure take the file away through the
  // handle, before anyone else can open the name.
  constexpr DWORD kAccess = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  // A new file gets its final mode as it is made: read-only when its
  // owner may not write it (this handle may write it all the same).
  const DWORD made = (permissions & 0200) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
  HANDLE handle = CreateFileW(path.c_str(), kAccess, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              made | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD code = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  existed = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
  if (existed) {
    const DWORD attributes = AttributesAt(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      SetError(error, "create file: a link in the way");
      failure = EntryOutcome::kUnsafe;
      return kInvalidFile;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      SetError(error, "create file: not a plain file");
      failure = EntryOutcome::kWriteFailed;
      return kInvalidFile;
    }
    // A read-only file is the entry's to replace (the entry's mode follows
    // at the end).
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      ClearReadOnly(folder, leaf);
    }
    handle = CreateFileW(path.c_str(), kAccess, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    code = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    failure =
        FileFailure(code, code == ERROR_SHARING_VIOLATION ? "take file" : "create file", error);
    return kInvalidFile;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    SetError(error, "create file: not a plain file");
    failure = EntryOutcome::kWriteFailed;
    return kInvalidFile;
  }
  if (existed) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
      failure = FileFailure(GetLastError(), "take file", error);
      DiscardFile(FromHandle(handle), folder, leaf);
      return kInvalidFile;
    }
  }
  return FromHandle(handle);
}

EntryOutcome WriteAll(FileHandle file, const unsigned char* data, size_t length,
                      std::string* error) {
  while (length > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(ToHandle(file), data, piece, &n, nullptr)) {
      return FileFailure(GetLastError(), "write", error);
    }
    if (n == 0) return FileFailure(ERROR_WRITE_FAULT, "write", error);
    data += n;
    length -= n;
  }
  return EntryOutcome::kDone;
}

EntryOutcome FinishFile(FileHandle file, uint32_t permissions, int64_t modified,
                        std::string* error) {
  HANDLE handle = ToHandle(file);
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    bool change = false;
    if (modified != 0) {
      // 100-nanosecond steps since 1601.
      const int64_t stamp = (modified + 11644473600LL) * 10000000LL;
      basic.LastWriteTime.QuadPart = stamp;
      basic.LastAccessTime.QuadPart = stamp;
      change = true;
    }
    // The owner's write bit is the one Windows keeps: a file its owner may
    // not write is read-only.
    if (permissions != kModeAsMade && (permissions & 0200) == 0) {
      basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
      change = true;
    }
    if (change) SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  if (!CloseHandle(handle)) return FileFailure(GetLastError(), "close", error);
  return EntryOutcome::kDone;
}

void DiscardFile(FileHandle file, Folder folder, const std::string& leaf) {
  if (file != kInvalidFile) {
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    const bool marked =
        SetFileInformationByHandle(ToHandle(file), FileDispositionInfo, &gone, sizeof gone);
    CloseHandle(ToHandle(file));
    if (marked) return;
  }
  const std::wstring path = Below(folder, leaf);
  if (IsPlainFile(AttributesAt(path))) DeleteFileW(SystemPath(path).c_str());
}

bool ClearReadOnly(Folder folder, const std::string& leaf) {
  const std::wstring path = Below(folder, leaf);
  const DWORD attributes = AttributesAt(path);
  if (!IsPlainFile(attributes) || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return false;
  return SetFileAttributesW(SystemPath(path).c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

void RemovePlainFile(Folder folder, const std::string& leaf) {
  const std::wstring path = Below(folder, leaf);
  if (IsPlainFile(AttributesAt(path))) DeleteFileW(SystemPath(path).c_str());
}

int64_t PlainFileBytes(Folder folder, const std::string& leaf) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  const std::wstring path = SystemPath(Below(folder, leaf));
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      !IsPlainFile(data.dwFileAttributes)) {
    return -1;
  }
  return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                              data.nFileSizeLow);
}

}  // namespace platform::entry_files
