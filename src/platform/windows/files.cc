#include "platform/files.h"

#include <windows.h>

#include <shlobj.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"
#include "platform/windows/wide.h"

// ntdll's transfers, as its import library exports them.
extern "C" {
NTSTATUS NTAPI NtReadFile(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                          PLARGE_INTEGER, PULONG);
NTSTATUS NTAPI NtWriteFile(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                           PLARGE_INTEGER, PULONG);
}

namespace platform {

using windows::FromHandle;
using windows::Narrow;
using windows::ToHandle;
using windows::Wide;

namespace {

DWORD Attributes(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str());
}

bool IsFolderAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A transfer at an offset moves a synchronous handle's file position on
// Windows; the position is put back, as a positioned transfer leaves it.
class KeptPosition {
 public:
  explicit KeptPosition(HANDLE file) : m_file(file) {
    LARGE_INTEGER zero{};
    m_kept = SetFilePointerEx(file, zero, &m_position, FILE_CURRENT) != 0;
  }
  ~KeptPosition() {
    if (m_kept) SetFilePointerEx(m_file, m_position, nullptr, FILE_BEGIN);
  }
  KeptPosition(const KeptPosition&) = delete;
  KeptPosition& operator=(const KeptPosition&) = delete;

 private:
  HANDLE m_file;
  LARGE_INTEGER m_position{};
  bool m_kept = false;
};

// One system call moves at most this much; callers repeat short counts.
constexpr size_t kMaxTransfer = 1u << 30;

// A transfer at an offset goes to the native call itself, with no
// completion value. ReadFile and WriteFile given an OVERLAPPED pass it on as
// one, and each transfer then also posts a completion for a port the handle
// may have (under wine one more round trip to its server per transfer,
// whether or not there is a port). The handles OpenFile makes are
// synchronous: the call returns once the bytes are moved, and it moves the
// file position as the OVERLAPPED form does.
using NativeTransfer = NTSTATUS(NTAPI*)(HANDLE, HANDLE, PIO_APC_ROUTINE, PVOID, PIO_STATUS_BLOCK,
                                        PVOID, ULONG, PLARGE_INTEGER, PULONG);

constexpr NTSTATUS kStatusEndOfFile = static_cast<NTSTATUS>(0xC0000011L);

int64_t TransferAt(NativeTransfer call, HANDLE file, void* buffer, size_t length, uint64_t offset,
                   bool read) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  KeptPosition kept(file);
  IO_STATUS_BLOCK done{};
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  NTSTATUS status = call(file, nullptr, nullptr, nullptr, &done, buffer,
                         static_cast<ULONG>(std::min(length, kMaxTransfer)), &at, nullptr);
  if (status == static_cast<NTSTATUS>(STATUS_PENDING)) {
    // A handle opened for overlapped transfers: with no event given, the
    // handle itself is signalled when the transfer ends.
    WaitForSingleObject(file, INFINITE);
    status = done.Status;
  }
  if (read && status == kStatusEndOfFile) return 0;
  if (status < 0) {
    SetLastError(RtlNtStatusToDosError(status));
    return -1;
  }
  return static_cast<int64_t>(done.Information);
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::string out;
  if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK)
    out = Narrow(path, wcslen(path));
  CoTaskMemFree(path);
  return out;
}

}  // namespace

namespace {

// The handles of files open for reading and writing, by the path they were
// opened with, and how many opens each one serves. A second open of such a
// file for writing only (the download's writer beside its state) shares the
// handle instead: an open is three round trips to wine's server and one more
// at the first transfer, and on Windows a pass through the file system's
// filters. Positioned transfers keep the position of a shared handle; a
// path renamed or removed through this service no longer finds its handle.
class SharedOpens {
 public:
  FileHandle Share(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_byPath.find(path);
    if (found == m_byPath.end()) return kInvalidFile;
    ++m_users[found->second];
    return FromHandle(found->second);
  }
  void Register(const std::string& path, HANDLE handle) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_users[handle] = 1;
    if (m_byPath.emplace(path, handle).second) m_pathOf[handle] = path;
  }
  // False while the handle serves another open.
  bool Release(HANDLE handle) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto users = m_users.find(handle);
    if (users == m_users.end()) return true;
    if (--users->second > 0) return false;
    m_users.erase(users);
    auto path = m_pathOf.find(handle);
    if (path != m_pathOf.end()) {
      m_byPath.erase(path->second);
      m_pathOf.erase(path);
    }
    return true;
  }
  void Forget(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_byPath.find(path);
    if (found == m_byPath.end()) return;
    m_pathOf.erase(found->second);
    m_byPath.erase(found);
  }

 private:
  std::mutex m_lock;
  std::unordered_map<std::string, HANDLE> m_byPath;
  std::unordered_map<HANDLE, std::string> m_pathOf;
  std::unordered_map<HANDLE, int> m_users;  // registered handles only
};

SharedOpens& Shared() {
  static SharedOpens* shared = new SharedOpens;  // outlives every static user
  return *shared;
}

}  // namespace

FileHandle OpenFile(const std::string& path, bool read, bool write, Disposition disposition) {
  DWORD access = (read || !write ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
  DWORD how = OPEN_EXISTING;
  switch (disposition) {
    case Disposition::kCreateNew:
      how = CREATE_NEW;
      break;
    case Disposition::kCreateAlways:
      how = CREATE_ALWAYS;
      break;
    case Disposition::kOpenExisting:
      how = OPEN_EXISTING;
      break;
    case Disposition::kOpenAlways:
      how = OPEN_ALWAYS;
      break;
    case Disposition::kTruncateExisting:
      if (!write) return kInvalidFile;
      how = TRUNCATE_EXISTING;
      break;
  }
  if (write && !read && disposition == Disposition::kOpenExisting) {
    FileHandle shared = Shared().Share(path);
    if (shared != kInvalidFile) return shared;
  }
  // Others may read, write, rename and delete the file while it is open, as
  // on Linux; a folder cannot be opened this way at all.
  HANDLE file = CreateFileW(Wide(path).c_str(), access,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, how,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kInvalidFile;
  if (read && write) Shared().Register(path, file);
  return FromHandle(file);
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile && Shared().Release(ToHandle(file))) CloseHandle(ToHandle(file));
}

int64_t ReadFile(FileHandle file, void* buffer, size_t length) {
  DWORD n = 0;
  if (!::ReadFile(ToHandle(file), buffer, static_cast<DWORD>(std::min(length, kMaxTransfer)), &n,
                  nullptr)) {
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return n;
}

int64_t WriteFile(FileHandle file, const void* buffer, size_t length) {
  DWORD n = 0;
  if (!::WriteFile(ToHandle(file), buffer, static_cast<DWORD>(std::min(length, kMaxTransfer)), &n,
                   nullptr)) {
    return -1;
  }
  return n;
}

int64_t ReadFileAt(FileHandle file, void* buffer, size_t length, uint64_t offset) {
  return TransferAt(NtReadFile, ToHandle(file), buffer, length, offset, true);
}

int64_t WriteFileAt(FileHandle file, const void* buffer, size_t length, uint64_t offset) {
  return TransferAt(NtWriteFile, ToHandle(file), const_cast<void*>(buffer), length, offset, false);
}

// Windows has no gathered write at an offset for ordinary handles: the
// spans go one after another, and a short write ends the call as it would
// end a gathered one.
int64_t WriteFileAtGathered(FileHandle file, const FileSpan* spans, int count, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || count < 0) return -1;
  if (count > kMaxFileSpans) count = kMaxFileSpans;
  int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    int64_t n = WriteFileAt(file, spans[i].data, spans[i].length, offset + total);
    if (n < 0) return total > 0 ? total : -1;
    total += n;
    if (static_cast<size_t>(n) < spans[i].length) break;
  }
  return total;
}

// The cache manager writes behind and trims the cache on its own; there is
// no call to start or drop a range's caching without waiting for it.
void StartWriteBack(FileHandle, uint64_t, uint64_t) {}
void ReleaseCachedData(FileHandle, uint64_t, uint64_t) {}
// Not done: the sparse data area is filled as it is written.
bool ReserveFileSpace(FileHandle, uint64_t) {
  return false;
}
// Not told: nothing is reserved here, so a file holds no more than its data.
int64_t FileDiskBytes(const std::string&) {
  return -1;
}

bool SeekFile(FileHandle file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(ToHandle(file), to, nullptr, FILE_BEGIN) != 0;
}

int64_t FilePosition(FileHandle file) {
  LARGE_INTEGER zero{}, now{};
  if (!SetFilePointerEx(ToHandle(file), zero, &now, FILE_CURRENT)) return -1;
  return now.QuadPart;
}

bool TruncateFile(FileHandle file, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return false;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(ToHandle(file), FileEndOfFileInfo, &end, sizeof end) != 0;
}

int64_t FileSize(FileHandle file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(ToHandle(file), &size)) return -1;
  return size.QuadPart;
}

bool SyncFile(FileHandle file) {
  return FlushFileBuffers(ToHandle(file)) != 0;
}

bool PathExists(const std::string& path) {
  return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  return IsFolderAttribute(Attributes(path));
}

bool IsRegularFile(const std::string& path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !IsFolderAttribute(attributes);
}

namespace {

// Windows has no execute permission: a file is a program by its name.
bool HasProgramExtension(const std::string& path) {
  std::string name = paths::FileName(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == "exe" || extension == "com" || extension == "bat" || extension == "cmd";
}

}  // namespace

bool IsOwnerExecutable(const std::string& path) {
  return IsRegularFile(path) && HasProgramExtension(path);
}

bool IsExecutable(const std::string& path) {
  return IsOwnerExecutable(path);
}

// The longest name the volume takes, in UTF-16 units: a name of that many
// UTF-8 bytes always fits, so the bound errs on the safe side.
uint32_t MaxNameLength(const std::string& folder) {
  wchar_t volume[MAX_PATH + 1];
  if (!GetVolumePathNameW(Wide(folder).c_str(), volume, MAX_PATH + 1)) return 0;
  DWORD longest = 0;
  if (!GetVolumeInformationW(volume, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0)) return 0;
  return longest;
}

bool RemoveFile(const std::string& path) {
  Shared().Forget(path);
  DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || IsFolderAttribute(attributes)) return false;
  std::wstring wide = Wide(path);
  if (DeleteFileW(wide.c_str())) return true;
  // A read-only file goes as it would on Linux, where the folder decides.
  if (GetLastError() != ERROR_ACCESS_DENIED || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileW(wide.c_str())) return true;
  SetFileAttributesW(wide.c_str(), attributes);
  return false;
}

namespace {

// The rename itself on a handle opened for it. MoveFileExW opens and asks
// about the names a few more times first: under wine two or three more round
// trips to its server for each file.
bool RenameOnHandle(const std::wstring& from, const std::wstring& to) {
  UNICODE_STRING target{};
  if (!RtlDosPathNameToNtPathName_U(to.c_str(), &target, nullptr, nullptr)) return false;
  // A link is renamed itself, as MoveFileExW does; a folder may be renamed.
  HANDLE file = CreateFileW(
      from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  NTSTATUS status = -1;
  if (file != INVALID_HANDLE_VALUE) {
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.Length);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = target.Length;
    std::memcpy(info->FileName, target.Buffer, target.Length);
    IO_STATUS_BLOCK done{};
    status = NtSetInformationFile(file, &done, info, static_cast<ULONG>(buffer.size()),
                                  FileRenameInformation);
    CloseHandle(file);
  }
  RtlFreeUnicodeString(&target);
  return status == 0;
}

}  // namespace

bool RenameFile(const std::string& from, const std::string& to) {
  Shared().Forget(from);
  Shared().Forget(to);
  std::wstring wideFrom = Wide(from), wideTo = Wide(to);
  if (RenameOnHandle(wideFrom, wideTo)) return true;
  // The system's own call has the last word, and sets the error.
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

namespace {

// Two of the names are one file to the system, which compares names
// without case: their renames must keep their order.
bool NamesMeet(const std::vector<FileMove>& moves) {
  std::vector<std::wstring> names;
  names.reserve(moves.size() * 2);
  for (const FileMove& move : moves) {
    names.push_back(Wide(move.from));
    names.push_back(Wide(move.to));
  }
  auto order = [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  };
  std::sort(names.begin(), names.end(), order);
  return std::adjacent_find(names.begin(), names.end(),
                            [&](const std::wstring& a, const std::wstring& b) {
                              return !order(a, b) && !order(b, a);
                            }) != names.end();
}

// Fewer renames than this go one after another: threads would cost more.
constexpr size_t kRenamesForThreads = 16;
constexpr unsigned kMostRenameThreads = 8;

}  // namespace

// A new name is looked up through the whole folder under wine (0.4 ms in a
// folder of 2,000 files), most of it reading the folder in the renaming
// process itself: a game's files take their names on a few threads.
std::vector<bool> RenameFiles(const std::vector<FileMove>& moves) {
  std::vector<char> done(moves.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < moves.size(); i = next++)
      done[i] = RenameFile(moves[i].from, moves[i].to) ? 1 : 0;
  };
  std::vector<std::thread> threads;
  if (moves.size() >= kRenamesForThreads && !NamesMeet(moves)) {
    unsigned wanted = std::clamp(std::thread::hardware_concurrency(), 1u, kMostRenameThreads);
    for (unsigned i = 1; i < wanted; ++i) {
      try {
        threads.emplace_back(work);
      } catch (...) {
        break;  // refused a thread: the others do the work
      }
    }
  }
  work();
  for (std::thread& thread : threads) thread.join();
  return std::vector<bool>(done.begin(), done.end());
}

bool MakeDirectory(const std::string& path) {
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path);
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  size_t root = paths::RootLength(path);
  for (size_t i = root; i <= path.size(); ++i) {
    if (i < path.size() && !paths::IsSeparator(path[i])) continue;
    if (i == root) continue;
    std::string level = path.substr(0, i);
    if (!IsDirectory(level) && !MakeDirectory(level)) return false;
  }
  return IsDirectory(path);
}

int64_t FreeDiskBytes(const std::string& path) {
  // The query takes a folder: a file or a missing name asks its nearest
  // existing folder.
  std::string folder = path;
  while (!folder.empty() && !IsDirectory(folder)) {
    std::string parent = paths::Parent(folder);
    if (parent == folder) break;
    folder = parent;
  }
  if (folder.empty()) return -1;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(Wide(folder).c_str(), &available, nullptr, nullptr)) return -1;
  return available.QuadPart > static_cast<unsigned long long>(INT64_MAX)
             ? INT64_MAX
             : static_cast<int64_t>(available.QuadPart);
}

// Windows files carry no permission bits: there is no mask, and setting a
// mode only asks that the file is a plain file.
uint32_t CurrentUmask() {
  return 022;
}

bool SetFileModeUnderUmask(const std::string& path, uint32_t /*mode*/) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !IsFolderAttribute(attributes);
}

std::string PrivateFolder(const std::string& parent, const std::string& name) {
  if (parent.empty() || name.empty() || paths::HasSeparator(name)) return "";
  std::string path = paths::Join(parent, name);
  if (!CreateDirectoryW(Wide(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return "";
  }
  // A link planted in the name's place does not count as the folder.
  DWORD attributes = Attributes(path);
  if (!IsFolderAttribute(attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "";
  return path + paths::kSeparator;
}

std::string TempFolder() {
  // The user's own temporary folder is private to the user on Windows.
  wchar_t buffer[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH + 1) return "";
  std::string system = Narrow(buffer, n);
  while (system.size() > 3 && paths::IsSeparator(system.back())) system.pop_back();
  return PrivateFolder(system, "vantexor");
}

bool FolderAllowsPrograms(const std::string& folder) {
  return IsDirectory(folder);
}

std::string ProgramTempFolder() {
  return TempFolder();
}

std::string CreateTempFile(const std::string& prefix) {
  std::string folder = TempFolder();
  if (folder.empty()) return {};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + prefix;
    for (int i = 0; i < 6; ++i) path += kLetters[pick() % (sizeof kLetters - 1)];
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return path;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return {};
  }
  return {};
}

bool FolderIsWritable(const std::string& folder) {
  if (!IsDirectory(folder)) return false;
  // Access rights on Windows are best told by trying.
  std::string probe =
      paths::Join(folder, ".vantexor-write-probe-" + std::to_string(GetCurrentProcessId()));
  HANDLE file = CreateFileW(Wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(file);
  return true;
}

std::string HomeFolder() {
  std::string home = windows::Environment(L"USERPROFILE");
  if (!paths::IsAbsolute(home)) home = KnownFolder(FOLDERID_Profile);
  while (home.size() > 3 && paths::IsSeparator(home.back())) home.pop_back();
  return home;
}

std::string UserConfigFolder() {
  std::string config = windows::Environment(L"XDG_CONFIG_HOME");
  if (paths::IsAbsolute(config)) return config;
  config = windows::Environment(L"APPDATA");
  if (paths::IsAbsolute(config)) return config;
  return KnownFolder(FOLDERID_RoamingAppData);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return Narrow(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

// Not a folder, a link (a reparse point) or a device.
int64_t PlainFileBytes(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
  if ((data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return -1;
  }
  return static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

}  // namespace platform
