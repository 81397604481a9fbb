#include "platform/new_whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/linux/retry.h"

namespace platform {

using linux_detail::RetryOnEintr;

namespace {

bool WriteAll(int fd, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < length) {
    ssize_t n = RetryOnEintr(
        [&] { return ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(done)); });
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Closes `fd` keeping the errno of what failed before.
void CloseKeepingError(int fd) {
  int error = errno;
  ::close(fd);
  errno = error;
}

// The unnamed file, written and then linked to `path`: one change of the
// folder per file instead of a create and a rename. False with `tried`
// clear when the system cannot make or link such a file (an older file
// system, no /proc): the staging name is used then.
bool WriteUnnamed(const std::string& folder, const std::string& path, const void* data,
                  size_t length, bool& tried, bool& taken) {
  tried = false;
  taken = false;
  int fd =
      RetryOnEintr([&] { return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644); });
  if (fd < 0) return false;
  if (!WriteAll(fd, data, length)) {
    tried = true;  // the disk refused the bytes: no other name would take them
    CloseKeepingError(fd);
    return false;
  }
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  if (linked == 0) {
    ::close(fd);
    tried = true;
    return true;
  }
  taken = errno == EEXIST;
  // A full folder (ENOSPC, EDQUOT) fails the staging name as well; a
  // missing /proc or a refused link does not.
  tried = taken || errno == ENOSPC || errno == EDQUOT || errno == ENAMETOOLONG;
  CloseKeepingError(fd);
  return false;
}

// Moves `staging` to `path` without replacing what is there: in one step
// where the file system can, else as a second name and the staging one
// removed.
bool MoveWithoutReplacing(const std::string& staging, const std::string& path) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(staging.c_str(), path.c_str()) != 0) return false;
  ::unlink(staging.c_str());
  return true;
}

}  // namespace

WholeFileResult WriteWholeFile(const std::string& folder, const std::string& path,
                               const std::string& staging, const void* data, size_t length,
                               bool replace) {
  bool tried = false, taken = false;
  if (WriteUnnamed(folder, path, data, length, tried, taken)) return WholeFileResult::kWritten;
  if (taken && !replace) return WholeFileResult::kNameTaken;
  if (tried && !taken) return WholeFileResult::kFailed;
  int fd = RetryOnEintr(
      [&] { return ::open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); });
  if (fd < 0) return WholeFileResult::kFailed;
  bool written = WriteAll(fd, data, length);
  CloseKeepingError(fd);
  bool moved = written && (replace ? ::rename(staging.c_str(), path.c_str()) == 0
                                   : MoveWithoutReplacing(staging, path));
  if (moved) return WholeFileResult::kWritten;
  int error = errno;
  ::unlink(staging.c_str());
  errno = error;
  return error == EEXIST && !replace ? WholeFileResult::kNameTaken : WholeFileResult::kFailed;
}

}  // namespace platform
