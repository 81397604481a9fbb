#include "platform/common/entry_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/retry.h"

namespace platform::entry_files {

using linux_detail::RetryOnEintr;

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// What a failed file-system call means for the entry: a full disk, a link
// in the way (refused, it could lead out), or a plain write failure. Sets
// `error` from `code`.
EntryOutcome FileFailure(int code, const char* what, std::string* error) {
  SetError(error, std::string(what) + ": " + std::strerror(code));
  if (code == ENOSPC || code == EDQUOT) return EntryOutcome::kNoSpace;
  if (code == ELOOP) return EntryOutcome::kUnsafe;
  return EntryOutcome::kWriteFailed;
}

int OpenFolderAt(int parent, const char* name) {
  return RetryOnEintr(
      [&] { return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
}

}  // namespace

Folder OpenRoot(const std::string& root, bool create, EntryOutcome& failure, std::string* error) {
  if (create && !CreateDirectories(root)) {
    failure = FileFailure(errno, "create destination", error);
    return kNoFolder;
  }
  int fd = RetryOnEintr([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) {
    failure = FileFailure(errno, "open destination", error);
    return kNoFolder;
  }
  return fd;
}

Folder OpenChild(Folder parentFolder, const std::string& child, bool create, EntryOutcome& failure,
                 std::string* error) {
  const int parent = static_cast<int>(parentFolder);
  const char* name = child.c_str();
  // Made first when it may be missing: a folder an entry goes through is
  // most often new, and an open that fails first would cost one call more.
  if (create && ::mkdirat(parent, name, 0755) != 0 && errno != EEXIST) {
    failure = FileFailure(errno, "create folder", error);
    return kNoFolder;
  }
  int fd = OpenFolderAt(parent, name);
  // O_NOFOLLOW: a link in the way (or a file) stops the walk instead of
  // leading out of the destination.
  if (fd < 0) {
    const int code = errno;
    struct stat st;
    const bool link = ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    failure = FileFailure(link ? ELOOP : code, "open folder", error);
    return kNoFolder;
  }
  return fd;
}

void CloseFolder(Folder folder) {
  if (folder >= 0) ::close(static_cast<int>(folder));
}

void SetFolderMode(Folder folder, uint32_t permissions) {
  ::fchmod(static_cast<int>(folder), permissions);
}

bool NameIsPlain(const std::string& /*name*/) {
  return true;  // any byte but "/" and NUL names a plain file here
}

bool NamesIgnoreCase() {
  return false;
}

FileHandle TakeFile(Folder folder, const std::string& leafName, uint32_t permissions, bool& existed,
                    EntryOutcome& failure, std::string* error) {
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
  const int dir = static_cast<int>(folder);
  const char* leaf = leafName.c_str();
  // A new file is made with its final mode (the creator may write it
  // whatever the mode says), so finishing it needs no call for the mode.
  int fd =
      RetryOnEintr([&] { return ::openat(dir, leaf, kFlags | O_CREAT | O_EXCL, permissions); });
  existed = fd < 0 && errno == EEXIST;
  // What is there already is opened without waiting (a pipe would block
  // until someone reads it) and written only when it is a plain file.
  if (existed) {
    fd = RetryOnEintr([&] { return ::openat(dir, leaf, kFlags | O_NONBLOCK); });
    // A read-only file is the entry's to replace: its owner may write it
    // again (the entry's mode follows at the end).
    if (fd < 0 && errno == EACCES && ClearReadOnly(folder, leafName)) {
      fd = RetryOnEintr([&] { return ::openat(dir, leaf, kFlags | O_NONBLOCK); });
    }
  }
  if (fd < 0) {
    failure = FileFailure(errno, "create file", error);
    return kInvalidFile;
  }
  if (existed) {
    struct stat target;
    if (::fstat(fd, &target) != 0 || !S_ISREG(target.st_mode)) {
      ::close(fd);
      SetError(error, "create file: not a plain file");
      failure = EntryOutcome::kWriteFailed;
      return kInvalidFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  // Others may read the file while it is written, not write it.
  if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    failure = FileFailure(errno, "take file", error);
    ::close(fd);
    return kInvalidFile;
  }
  // An existing file is emptied only once it is locked; from here on it is
  // the entry's.
  if (existed && RetryOnEintr([&] { return ::ftruncate(fd, 0); }) != 0) {
    failure = FileFailure(errno, "take file", error);
    ::unlinkat(dir, leaf, 0);
    ::close(fd);
    return kInvalidFile;
  }
  return fd;
}

EntryOutcome WriteAll(FileHandle file, const unsigned char* data, size_t length,
                      std::string* error) {
  const int fd = static_cast<int>(file);
  while (length > 0) {
    ssize_t n = RetryOnEintr([&] { return ::write(fd, data, length); });
    if (n < 0) return FileFailure(errno, "write", error);
    if (n == 0) return FileFailure(EIO, "write", error);
    data += n;
    length -= static_cast<size_t>(n);
  }
  return EntryOutcome::kDone;
}

EntryOutcome FinishFile(FileHandle file, uint32_t permissions, int64_t modified,
                        std::string* error) {
  const int fd = static_cast<int>(file);
  if (permissions != kModeAsMade) ::fchmod(fd, permissions);
  if (modified != 0) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(modified);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::futimens(fd, times);
  }
  if (::close(fd) != 0) return FileFailure(errno, "close", error);
  return EntryOutcome::kDone;
}

void DiscardFile(FileHandle file, Folder folder, const std::string& leaf) {
  // Removed before it is closed, so that no one can take the name between.
  ::unlinkat(static_cast<int>(folder), leaf.c_str(), 0);
  if (file != kInvalidFile) ::close(static_cast<int>(file));
}

bool ClearReadOnly(Folder folder, const std::string& leaf) {
  // Read-only means the owner may not write, whatever the others may. The
  // file is opened, not named, so a link or a pipe put there meanwhile is
  // neither followed nor waited on.
  int fd = RetryOnEintr([&] {
    return ::openat(static_cast<int>(folder), leaf.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd < 0) return false;
  struct stat st;
  const bool changed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                       (st.st_mode & S_IWUSR) == 0 &&
                       ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0;
  ::close(fd);
  return changed;
}

void RemovePlainFile(Folder folder, const std::string& leaf) {
  struct stat st;
  if (::fstatat(static_cast<int>(folder), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(st.st_mode)) {
    ::unlinkat(static_cast<int>(folder), leaf.c_str(), 0);
  }
}

int64_t PlainFileBytes(Folder folder, const std::string& leaf) {
  struct stat st;
  if (::fstatat(static_cast<int>(folder), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return -1;
  }
  return static_cast<int64_t>(st.st_blocks) * 512;
}

}  // namespace platform::entry_files
