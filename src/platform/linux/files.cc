#include "platform/files.h"

#include <fcntl.h>
#include <glib.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/retry.h"

namespace platform {

using linux_detail::RetryOnEintr;

FileHandle OpenFile(const std::string& path, bool read, bool write, Disposition disposition) {
  int flags = O_CLOEXEC;
  if (read && write) {
    flags |= O_RDWR;
  } else if (write) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  switch (disposition) {
    case Disposition::kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case Disposition::kCreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case Disposition::kOpenExisting:
      break;
    case Disposition::kOpenAlways:
      flags |= O_CREAT;
      break;
    case Disposition::kTruncateExisting:
      flags |= O_TRUNC;
      break;
  }
  if ((flags & O_TRUNC) && !write) return kInvalidFile;
  int fd = RetryOnEintr([&] { return ::open(path.c_str(), flags, 0644); });
  if (fd < 0) return kInvalidFile;
  // A folder opened for writing fails with EISDIR already; only a read may
  // open one.
  if (write) return fd;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kInvalidFile;
  }
  return fd;
}

void CloseFile(FileHandle file) {
  if (file >= 0) ::close(file);  // never retried: the descriptor is gone either way
}

int64_t ReadFile(FileHandle file, void* buffer, size_t length) {
  // May return fewer bytes than asked for, and 0 at the end of the file.
  return RetryOnEintr([&] { return ::read(file, buffer, length); });
}

int64_t WriteFile(FileHandle file, const void* buffer, size_t length) {
  return RetryOnEintr([&] { return ::write(file, buffer, length); });
}

int64_t ReadFileAt(FileHandle file, void* buffer, size_t length, uint64_t offset) {
  // off_t is signed: a larger offset would turn negative in the cast. pread leaves the file
  // position where it was.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  return RetryOnEintr([&] { return ::pread(file, buffer, length, static_cast<off_t>(offset)); });
}

int64_t WriteFileAt(FileHandle file, const void* buffer, size_t length, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  return RetryOnEintr([&] { return ::pwrite(file, buffer, length, static_cast<off_t>(offset)); });
}

int64_t WriteFileAtGathered(FileHandle file, const FileSpan* spans, int count, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || count < 0) return -1;
  iovec vectors[kMaxFileSpans];
  if (count > kMaxFileSpans) count = kMaxFileSpans;
  for (int i = 0; i < count; ++i) {
    vectors[i].iov_base = const_cast<void*>(spans[i].data);
    vectors[i].iov_len = spans[i].length;
  }
  return RetryOnEintr([&] { return ::pwritev(file, vectors, count, static_cast<off_t>(offset)); });
}

bool SeekFile(FileHandle file, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return ::lseek(file, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t FilePosition(FileHandle file) {
  return ::lseek(file, 0, SEEK_CUR);
}

bool TruncateFile(FileHandle file, uint64_t size) {
  if (size > static_cast<uint64_t>(INT64_MAX)) return false;
  return RetryOnEintr([&] { return ::ftruncate(file, static_cast<off_t>(size)); }) == 0;
}

int64_t FileSize(FileHandle file) {
  struct stat st;
  if (::fstat(file, &st) != 0) return -1;
  return st.st_size;
}

bool SyncFile(FileHandle file) {
  return RetryOnEintr([&] { return ::fsync(file); }) == 0;
}

void StartWriteBack(FileHandle file, uint64_t offset, uint64_t length) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX))
    return;
  // Without a wait flag the call only queues the pages for writing; file
  // systems without write-back (tmpfs) ignore it.
  RetryOnEintr([&] {
    return ::sync_file_range(file, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                             SYNC_FILE_RANGE_WRITE);
  });
}

void ReleaseCachedData(FileHandle file, uint64_t offset, uint64_t length) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX))
    return;
  // Drops only clean pages wholly inside the range: dirty ones, and those
  // still being written, stay cached until written.
  ::posix_fadvise(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                  POSIX_FADV_DONTNEED);
}

bool ReserveFileSpace(FileHandle file, uint64_t length) {
  // Room left on the disk beyond the reserved file, which whatever else
  // writes there may still need.
  constexpr uint64_t kSpareBytes = 64ull << 20;
  if (length == 0 || length > static_cast<uint64_t>(INT64_MAX)) return false;
  struct statfs system;
  if (RetryOnEintr([&] { return ::fstatfs(file, &system); }) != 0) return false;
  // Space in memory is taken when reserved, not when used.
  if (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC) return false;
  // Only the parts not yet on the disk take space (a file resumed has
  // some), and those are what the download still writes.
  struct stat st;
  if (::fstat(file, &st) != 0) return false;
  uint64_t held = static_cast<uint64_t>(st.st_blocks) * 512;
  uint64_t needed = held < length ? length - held : 0;
  struct statvfs disk;
  if (RetryOnEintr([&] { return ::fstatvfs(file, &disk); }) != 0) return false;
  uint64_t room = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
  if (room < needed || room - needed < kSpareBytes) return false;
  // fallocate itself, never posix_fallocate, which writes zeros where the
  // file system cannot allocate (EOPNOTSUPP: FAT, many network file systems).
  return RetryOnEintr([&] { return ::fallocate(file, 0, 0, static_cast<off_t>(length)); }) == 0;
}

bool PathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsOwnerExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

bool RemoveFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  // Replaces an existing file at the new path in one step, but fails between different file
  // systems.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// A rename costs a few microseconds here: no threads for them.
std::vector<bool> RenameFiles(const std::vector<FileMove>& moves) {
  std::vector<bool> done;
  done.reserve(moves.size());
  for (const FileMove& move : moves) done.push_back(RenameFile(move.from, move.to));
  return done;
}

bool MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && IsDirectory(path);
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  return g_mkdir_with_parents(path.c_str(), 0755) == 0;
}

namespace {

// Blocks of the file system that holds `path` (free for the user, or all),
// in bytes; -1 when it cannot be told.
int64_t FileSystemBytes(const std::string& path, bool freeOnly) {
  struct statvfs info;
  if (RetryOnEintr([&] { return ::statvfs(path.c_str(), &info); }) != 0) return -1;
  unsigned long long blocks = freeOnly ? info.f_bavail : info.f_blocks;
  unsigned long long bytes = blocks * info.f_frsize;
  return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX
                                                            : static_cast<int64_t>(bytes);
}

}  // namespace

int64_t FreeDiskBytes(const std::string& path) {
  return FileSystemBytes(path, true);
}

int64_t TotalDiskBytes(const std::string& path) {
  return FileSystemBytes(path, false);
}

int64_t PlainFileBytes(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t FileDiskBytes(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_blocks) * 512;
}

// Read from /proc: umask(2) would change the mask, for a moment, for every
// thread.
uint32_t CurrentUmask() {
  // Stays in force when the status file cannot be opened or has no such line.
  uint32_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      // The value is octal: "0022" is read as 022, which is 18 in decimal.
      if (std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1) {
        mask = value & 0777;
        break;
      }
    }
    std::fclose(status);
  }
  return mask;
}

bool SetFileModeUnderUmask(const std::string& path, uint32_t mode) {
  struct stat st;
  // chmod follows links, so anything but a regular file is refused first.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // With a umask of 022, mode 0666 becomes 0644 and 0777 becomes 0755.
  return ::chmod(path.c_str(), static_cast<mode_t>(mode & 0777 & ~CurrentUmask())) == 0;
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

uint32_t MaxNameLength(const std::string& folder) {
  long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 && longest < 0x7FFFFFFF ? static_cast<uint32_t>(longest) : 0;
}

std::string PrivateFolder(const std::string& parent, const std::string& name) {
  if (parent.empty() || name.empty() || name.find('/') != std::string::npos) return "";
  std::string path = parent.back() == '/' ? parent + name : parent + "/" + name;
  // An existing folder is accepted for now; the checks below decide whether it may be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat info;
  // lstat makes a link under this name fail as no directory, and a folder owned by another user is
  // refused too.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return "";
  }
  // Takes away access for group and others: an existing 0755 folder has 055 left under the mask
  // and is set to 0700.
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return "";
  return path + "/";
}

namespace {

std::string CacheTempFolder() {
  std::string cache = g_get_user_cache_dir();
  if (cache.empty() || g_mkdir_with_parents(cache.c_str(), 0700) != 0) return "";
  return PrivateFolder(cache, "vantexor-tmp");
}

}  // namespace

std::string TempFolder() {
  // The system's temporary folder is shared by every user: a fixed name in
  // it could be taken first, or planted as a link, by someone else. Each
  // user works in a private folder of its own there, else in its cache.
  std::string own = PrivateFolder(g_get_tmp_dir(), "vantexor-" + std::to_string(::geteuid()));
  if (!own.empty()) return own;
  return CacheTempFolder();
}

bool FolderAllowsPrograms(const std::string& folder) {
  struct statvfs info;
  // A folder that cannot be queried counts as one that does not allow programs.
  return RetryOnEintr([&] { return ::statvfs(folder.c_str(), &info); }) == 0 &&
         (info.f_flag & ST_NOEXEC) == 0;
}

std::string ProgramTempFolder() {
  // The system's temporary folder is often mounted so that nothing in it
  // runs; the cache usually is not.
  std::string own = TempFolder();
  // TempFolder may already have fallen back to the cache; the same folder is then simply tested
  // twice.
  if (!own.empty() && FolderAllowsPrograms(own)) return own;
  std::string cache = CacheTempFolder();
  if (!cache.empty() && FolderAllowsPrograms(cache)) return cache;
  return "";
}

std::string CreateTempFile(const std::string& prefix) {
  std::string folder = TempFolder();
  if (folder.empty()) return {};
  std::string pattern = folder + prefix + "XXXXXX";
  // mkostemp writes the chosen name over the six X, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return {};
  ::close(fd);
  // The empty file stays on disk to hold its name, and deleting it is up to the caller.
  return std::string(buffer.data());
}

bool FolderIsWritable(const std::string& folder) {
  // Creating an entry in a folder takes search permission as well as write permission.
  return IsDirectory(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // A relative or missing HOME is passed over. Trailing slashes then go, so "/home/a//" becomes
  // "/home/a", while "/" alone is kept.
  std::string folder = home != nullptr && home[0] == '/' ? home : g_get_home_dir();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string UserConfigFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative path is ignored, as the XDG base directory rules ask.
  if (config && config[0] == '/') return config;
  return HomeFolder() + "/.config";
}

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  // readlink adds no terminating null, so the length it returned bounds the string.
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace platform
