/*
 * Replaces a file by writing a complete copy beside it, syncing that copy and renaming it over the
 * target, so whoever opens the target gets the old content or the new one, not a mixture. The
 * remaining functions tell whether a folder lets its entries be replaced, tell whether a path lies
 * in one of the system's program folders, and add execute bits. No state is kept between calls.
 */
#include "platform/install_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/retry.h"

namespace platform {

using linux_detail::RetryOnEintr;

namespace {

constexpr size_t kCopyPiece = 65536;

// A write may take fewer bytes than asked, so the inner loop carries on from `done`. A write of
// zero bytes counts as failure, since repeating it might never end.
bool CopyAll(int from, int to) {
  std::vector<char> buffer(kCopyPiece);
  for (;;) {
    ssize_t got = RetryOnEintr([&] { return ::read(from, buffer.data(), buffer.size()); });
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = RetryOnEintr([&] { return ::write(to, buffer.data() + done, got - done); });
      if (put <= 0) return false;
      done += put;
    }
  }
}

// "app" gives ".", "/app" gives "/" and "/opt/app" gives "/opt".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is durable only once the folder's entry is on disk too.
void SyncFolder(const std::string& folder) {
  int fd = RetryOnEintr([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool InstallFileOver(const std::string& source, const std::string& target) {
  mode_t mode = 0755;
  struct stat existing;
  if (::stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  int from = RetryOnEintr([&] { return ::open(source.c_str(), O_RDONLY | O_CLOEXEC); });
  if (from < 0) return false;
  size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The copy must be in the target's own folder, because a rename cannot cross file systems. For
  // "/opt/app" the pattern is "/opt/.app.new-XXXXXX".
  std::string pattern = FolderOf(target) + "/." + name + ".new-XXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  int to = ::mkostemp(temp.data(), O_CLOEXEC);
  if (to < 0) {
    ::close(from);
    return false;
  }
  // mkostemp creates the file with mode 0600, hence the fchmod. The data is synced before the
  // rename, so that a crash cannot leave the target's name on unwritten content.
  bool ok = CopyAll(from, to) && ::fchmod(to, mode) == 0 && ::fsync(to) == 0;
  ::close(from);
  // The close stands first in the condition so that it runs even after a failure.
  ok = ::close(to) == 0 && ok;
  if (ok) ok = ::rename(temp.data(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.data());
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

bool CanReplaceFile(const std::string& path) {
  const std::string folder = FolderOf(path);
  // The effective ids decide, as they do for the rename itself; a read-only
  // mount refuses even root here.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  struct stat dir, file;
  if (::stat(folder.c_str(), &dir) != 0) return false;
  // In a sticky folder only root, the file's owner or the folder's owner may rename over an entry.
  if ((dir.st_mode & S_ISVTX) == 0 || ::geteuid() == 0) return true;
  return ::stat(path.c_str(), &file) != 0 || file.st_uid == ::geteuid() ||
         dir.st_uid == ::geteuid();
}

bool InPackageManagersFolder(const std::string& path) {
  char* real = ::realpath(FolderOf(path).c_str(), nullptr);
  if (real == nullptr) return false;
  // The added slash keeps "/usr/binary" from matching "/usr/bin/".
  std::string folder = std::string(real) + "/";
  std::free(real);
  for (const char* top : {"/usr/bin/", "/usr/sbin/", "/usr/games/", "/usr/lib/", "/usr/libexec/",
                          "/bin/", "/sbin/"}) {
    if (folder.rfind(top, 0) == 0) return true;
  }
  return false;
}

bool MarkExecutable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  // Execution is given only to those who may read: 0640 becomes 0750.
  if (mode & S_IRUSR) mode |= S_IXUSR;
  if (mode & S_IRGRP) mode |= S_IXGRP;
  if (mode & S_IROTH) mode |= S_IXOTH;
  return ::chmod(path.c_str(), mode) == 0;
}

}  // namespace platform
