#include "platform/install_file.h"

#include <fcntl.h>
#include <sys/mman.h>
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

std::unique_ptr<SealedCopy> SealedCopy::Make(const std::string& path, uint64_t maxBytes) {
  int from = RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
  if (from < 0) return nullptr;
  struct stat status;
  bool ok = ::fstat(from, &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<uint64_t>(status.st_size) <= maxBytes;
  int copy = ok ? ::memfd_create("vantexor-update", MFD_CLOEXEC | MFD_ALLOW_SEALING) : -1;
  ok = copy >= 0 && CopyAll(from, copy);
  ::close(from);
  struct stat copied;
  // The file may have grown while it was read: the copy is what counts.
  ok = ok && ::fstat(copy, &copied) == 0 && static_cast<uint64_t>(copied.st_size) <= maxBytes &&
       ::fchmod(copy, 0700) == 0 &&
       ::fcntl(copy, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0;
  // Only a read-only handle is kept: a program cannot be started from a
  // file that is open for writing.
  int readOnly = -1;
  if (ok) {
    const std::string self = "/proc/self/fd/" + std::to_string(copy);
    readOnly = RetryOnEintr([&] { return ::open(self.c_str(), O_RDONLY | O_CLOEXEC); });
  }
  if (copy >= 0) ::close(copy);
  if (readOnly < 0) return nullptr;
  // Named through this process, so that a child started from it finds it
  // too.
  return std::unique_ptr<SealedCopy>(new SealedCopy(
      readOnly, "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(readOnly)));
}

SealedCopy::~SealedCopy() {
  ::close(static_cast<int>(m_fd));
}

std::string RunningProgramImage() {
  return "/proc/self/exe";
}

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

}  // namespace platform
