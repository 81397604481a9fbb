#pragma once
// A small file system of its own for a test: a tmpfs of a given size
// mounted on a fresh folder, so that a download really runs out of space
// (ENOSPC) and free space can be given back (Grow). Needs the right to
// mount; Mounted() says whether it could be had (tests skip otherwise).

#include <cstdint>
#include <string>

#include "support/TempDir.h"

class SmallDisk {
 public:
  explicit SmallDisk(uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return m_mounted; }
  const std::string& Path() const { return m_dir.Path(); }
  std::string operator/(const std::string& name) const { return m_dir / name; }
  // Gives the file system this size (space freed, as a player would).
  bool Grow(uint64_t bytes);

 private:
  TempDir m_dir;
  bool m_mounted = false;
};
