/*
 * Mounts a size-limited tmpfs over a temporary folder and changes its limit by remounting in
 * place, which keeps the files.
 */
#include "support/SmallDisk.h"

#include <sys/mount.h>

#include <cstdio>
#include <string>

namespace {
std::string SizeOption(uint64_t bytes) {
  return "size=" + std::to_string(bytes) + ",mode=0755";
}
}  // namespace

SmallDisk::SmallDisk(uint64_t bytes) {
  m_mounted = ::mount("tmpfs", m_dir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                      SizeOption(bytes).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // Runs before m_dir removes the folder; detaching works even while files are open.
  if (m_mounted) ::umount2(m_dir.Path().c_str(), MNT_DETACH);
}

bool SmallDisk::Grow(uint64_t bytes) {
  return m_mounted && ::mount("tmpfs", m_dir.Path().c_str(), "tmpfs",
                              MS_REMOUNT | MS_NOSUID | MS_NODEV, SizeOption(bytes).c_str()) == 0;
}
