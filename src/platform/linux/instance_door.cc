#include "platform/instance_door.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/retry.h"
#include "platform/named_lock.h"

namespace platform {

using linux_detail::RetryOnEintr;

namespace {

constexpr char kKnock[] = "raise\n";

bool AddressFor(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

gboolean OnReadable(gint fd, GIOCondition, gpointer data) {
  auto* onKnock = static_cast<std::function<void()>*>(data);
  // Every connection is one knock; what it says is not needed.
  for (;;) {
    int peer = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) break;
    ::close(peer);
    if (*onKnock) (*onKnock)();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

std::string InstanceDoor::PathFor(const std::string& lockName) {
  std::string path = NamedLock::PathFor(lockName);
  const std::string suffix = ".lock";
  if (path.size() > suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    path.resize(path.size() - suffix.size());
  }
  return path + ".sock";
}

InstanceDoor::~InstanceDoor() {
  Close();
}

bool InstanceDoor::Open(const std::string& lockName, std::function<void()> onKnock) {
  Close();
  std::string path = PathFor(lockName);
  sockaddr_un address;
  if (!AddressFor(path, address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The caller holds the lock: a socket file there is a dead launcher's.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
  // Only this user may connect. The folder is the user's own already; the
  // umask is left alone, other threads create files meanwhile.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
    ::unlink(path.c_str());
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_path = path;
  m_onKnock = std::move(onKnock);
  m_source = g_unix_fd_add(fd, G_IO_IN, OnReadable, &m_onKnock);
  return true;
}

void InstanceDoor::Close() {
  if (m_source != 0) g_source_remove(m_source);
  m_source = 0;
  if (m_fd >= 0) {
    ::close(m_fd);
    ::unlink(m_path.c_str());
  }
  m_fd = -1;
  m_path.clear();
}

bool InstanceDoor::Knock(const std::string& lockName) {
  sockaddr_un address;
  if (!AddressFor(PathFor(lockName), address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool knocked = RetryOnEintr([&] {
                   return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
                 }) == 0;
  if (knocked) (void)!::send(fd, kKnock, sizeof kKnock - 1, MSG_NOSIGNAL);
  ::close(fd);
  return knocked;
}

}  // namespace platform
