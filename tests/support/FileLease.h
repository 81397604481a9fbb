#pragma once
// A read lease on a file: while it is held, anyone who opens the file for
// writing waits in the open until it is let go (or the system's lease break
// time, 45 s by default, has run out). It stands for an archive on a slow
// or stalled file system. The lease-break signal is ignored, for it goes to
// this process.

#include <string>

class FileLease {
 public:
  explicit FileLease(const std::string& path);
  ~FileLease();  // lets go
  FileLease(const FileLease&) = delete;
  FileLease& operator=(const FileLease&) = delete;

  bool Held() const { return m_fd >= 0; }
  // True once someone waits in an open of the file.
  bool SomeoneWaits() const;
  void Release();

 private:
  int m_fd = -1;
};
