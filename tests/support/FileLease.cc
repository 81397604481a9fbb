#include "support/FileLease.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

FileLease::FileLease(const std::string& path) {
  ::signal(SIGIO, SIG_IGN);
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_RDLCK) != 0) Release();
}

FileLease::~FileLease() {
  Release();
}

bool FileLease::SomeoneWaits() const {
  // While a lease is being broken the kernel reports the type it is being
  // brought down to.
  return m_fd >= 0 && ::fcntl(m_fd, F_GETLEASE) != F_RDLCK;
}

void FileLease::Release() {
  if (m_fd < 0) return;
  ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
  ::close(m_fd);
  m_fd = -1;
}
