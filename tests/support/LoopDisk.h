#pragma once
// A small disk file system of its own for a test: an ext4 file system in an
// image file, mounted through a loop device on a fresh folder, so that
// allocation, write-back and a full disk behave as on a real disk (a tmpfs
// keeps files in memory). Needs mkfs.ext4 and the right to mount; Mounted()
// says whether it could be had (tests skip otherwise).

#include <cstdint>
#include <string>

#include "support/TempDir.h"

class LoopDisk {
 public:
  explicit LoopDisk(uint64_t bytes);
  ~LoopDisk();
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;

  bool Mounted() const { return m_mounted; }
  const std::string& Path() const { return m_mount.Path(); }
  std::string operator/(const std::string& name) const { return m_mount / name; }

 private:
  TempDir m_image;  // holds the image file, beside (not inside) the mount
  TempDir m_mount;
  bool m_mounted = false;
};
