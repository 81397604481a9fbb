#include "support/LoopDisk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {
bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
}  // namespace

LoopDisk::LoopDisk(uint64_t bytes) {
  if (::geteuid() != 0) return;
  const std::string image = m_image / "disk.img";
  // Without a journal and lazy tables the file system is made at once; the
  // image itself is sparse.
  m_mounted =
      Run("truncate -s " + std::to_string(bytes) + " '" + image + "'") &&
      Run("mkfs.ext4 -q -F -O ^has_journal -E lazy_itable_init=1,nodiscard '" + image + "'") &&
      Run("mount -o loop '" + image + "' '" + m_mount.Path() + "'");
}

LoopDisk::~LoopDisk() {
  // A detached unmount lets the loop device go once the last file is closed.
  if (m_mounted) ::umount2(m_mount.Path().c_str(), MNT_DETACH);
}
