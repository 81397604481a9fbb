#include "platform/async_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/retry.h"
#include "platform/resolver.h"

namespace platform {

static_assert(kSocketWouldBlock == EWOULDBLOCK && kSocketWouldBlock == EAGAIN);
static_assert(kSocketNotOpen == EBADF);

using linux_detail::RetryOnEintr;

namespace {

enum class Phase { kIdle, kResolving, kConnecting, kConnected, kClosedByPeer };

struct SocketSource {
  GSource base;
  AsyncSocket::Impl* impl;
};

}  // namespace

struct AsyncSocket::Impl {
  AsyncSocket* owner = nullptr;
  int fd = -1;
  Phase phase = Phase::kIdle;
  bool wantWrite = false;
  int lastError = 0;
  int connectError = 0;  // a connect that failed at once, told on the loop
  GSource* source = nullptr;
  gpointer tag = nullptr;
  uint64_t lookup = 0;  // the name look-up under way, 0 for none
  uint16_t port = 0;    // where the looked-up name is to be connected

  void Watch();
  void StartConnect(in_addr address);
  void StartConnect(const in6_addr& address);
  void StartConnectTo(const sockaddr* target, socklen_t length);
  // A socket of `family` in place of the one watched; false with lastError.
  bool ReplaceDescriptor(int family);
  void OnLookedUp(bool found, uint32_t address);
  void Dispatch(GIOCondition ready);
  void Unwatch();
};

namespace {

gboolean SocketDispatch(GSource* source, GSourceFunc, gpointer) {
  auto* self = reinterpret_cast<SocketSource*>(source);
  if (self->impl != nullptr && self->impl->tag != nullptr) {
    GIOCondition ready = g_source_query_unix_fd(source, self->impl->tag);
    self->impl->Dispatch(ready);
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_socketFuncs = {nullptr, nullptr, SocketDispatch, nullptr, nullptr, nullptr};

int PendingError(int fd) {
  int error = 0;
  socklen_t length = sizeof(error);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

// The conditions the loop waits for follow the phase: writable while
// connecting, readable once connected, writable again only after a send
// would have blocked, nothing once the peer has gone.
void AsyncSocket::Impl::Watch() {
  if (source == nullptr) return;
  int condition = 0;
  switch (phase) {
    case Phase::kConnecting:
      condition = G_IO_OUT | G_IO_ERR | G_IO_HUP;
      break;
    case Phase::kConnected:
      condition = G_IO_IN | G_IO_ERR | G_IO_HUP | (wantWrite ? G_IO_OUT : 0);
      break;
    default:
      break;
  }
  // A socket that waits for nothing is not polled at all: the system
  // reports a hang-up on an unconnected socket whatever is asked, which
  // would make the source ready on every turn of the loop.
  if (condition == 0) {
    if (tag != nullptr) g_source_remove_unix_fd(source, tag);
    tag = nullptr;
  } else if (tag == nullptr) {
    tag = g_source_add_unix_fd(source, fd, static_cast<GIOCondition>(condition));
  } else {
    g_source_modify_unix_fd(source, tag, static_cast<GIOCondition>(condition));
  }
}

void AsyncSocket::Impl::Unwatch() {
  if (source == nullptr) return;
  reinterpret_cast<SocketSource*>(source)->impl = nullptr;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
  tag = nullptr;
}

// True while `current` still belongs to `impl`. A notification may close the
// socket, open a new one or destroy the owner (and `impl` with it); Unwatch
// unhooks the source first, and the loop holds the source alive through its
// dispatch, so this reads only memory that is still there.
static bool StillCurrent(GSource* current, const AsyncSocket::Impl* impl) {
  return reinterpret_cast<SocketSource*>(current)->impl == impl;
}

void AsyncSocket::Impl::Dispatch(GIOCondition ready) {
  // After each notification nothing of the old state is touched unless the
  // same source is still current.
  GSource* current = source;
  if (phase == Phase::kConnecting) {
    if ((ready & (G_IO_OUT | G_IO_ERR | G_IO_HUP)) == 0) return;
    int error = connectError != 0 ? connectError : PendingError(fd);
    connectError = 0;
    if (error == 0) {
      phase = Phase::kConnected;
      wantWrite = false;
      Watch();
      owner->OnConnect(0);
      // As after a connect on the platform, the socket is then writable.
      if (StillCurrent(current, this) && phase == Phase::kConnected) owner->OnSend(0);
    } else {
      phase = Phase::kIdle;
      Watch();
      owner->OnConnect(error);
    }
    return;
  }
  if (phase != Phase::kConnected) return;
  if ((ready & G_IO_OUT) != 0 && wantWrite) {
    wantWrite = false;
    Watch();
    owner->OnSend(0);
    if (!StillCurrent(current, this) || phase != Phase::kConnected) return;
  }
  if ((ready & (G_IO_IN | G_IO_ERR | G_IO_HUP)) == 0) return;
  // Data first, then the close: a peer that sent and closed is read to the
  // end before its close is told.
  char probe;
  ssize_t peeked = RetryOnEintr([&] { return ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT); });
  if (peeked > 0) {
    owner->OnReceive(0);
    return;
  }
  int error = 0;
  if (peeked < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    error = errno;
  }
  phase = Phase::kClosedByPeer;
  Watch();
  owner->OnClose(error);
}

AsyncSocket::AsyncSocket() : m_impl(std::make_unique<Impl>()) {
  m_impl->owner = this;
}

AsyncSocket::~AsyncSocket() {
  Close();
}

bool AsyncSocket::Create() {
  if (m_impl->fd >= 0) {
    m_impl->lastError = EISCONN;
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_impl->lastError = errno;
    return false;
  }
  m_impl->fd = fd;
  m_impl->phase = Phase::kIdle;
  m_impl->wantWrite = false;
  m_impl->connectError = 0;
  GSource* source = g_source_new(&g_socketFuncs, sizeof(SocketSource));
  reinterpret_cast<SocketSource*>(source)->impl = m_impl.get();
  g_source_set_name(source, "vantexor-socket");
  m_impl->tag = nullptr;  // polled once there is something to wait for
  m_impl->source = source;
  g_source_attach(source, nullptr);
  return true;
}

bool AsyncSocket::Connect(const std::string& host, uint16_t port) {
  if (m_impl->fd < 0 || m_impl->phase != Phase::kIdle) {
    m_impl->lastError = m_impl->fd < 0 ? EBADF : EISCONN;
    return false;
  }
  if (host.empty()) {
    m_impl->lastError = EHOSTUNREACH;
    return false;
  }
  m_impl->port = port;
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) == 1) {
    m_impl->StartConnect(address);
    return true;
  }
  // An IPv6 address is reached over IPv6, on a socket made anew.
  in6_addr address6{};
  if (::inet_pton(AF_INET6, host.c_str(), &address6) == 1) {
    if (!m_impl->ReplaceDescriptor(AF_INET6)) return false;
    m_impl->StartConnect(address6);
    return true;
  }
  // A name is looked up elsewhere: the loop goes on meanwhile, and the
  // connection starts when the answer is back.
  m_impl->phase = Phase::kResolving;
  Impl* impl = m_impl.get();  // Close cancels the look-up before Impl goes
  m_impl->lookup = NameResolver().Start(
      host, [impl](bool found, uint32_t resolved) { impl->OnLookedUp(found, resolved); });
  return true;
}

void AsyncSocket::Impl::OnLookedUp(bool found, uint32_t address) {
  lookup = 0;
  if (phase != Phase::kResolving) return;
  if (!found) {
    // As a connection that could not even be started: no notification.
    phase = Phase::kIdle;
    lastError = EHOSTUNREACH;
    return;
  }
  in_addr resolved{};
  resolved.s_addr = address;
  StartConnect(resolved);
}

bool AsyncSocket::Impl::ReplaceDescriptor(int family) {
  int replacement = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (replacement < 0) {
    lastError = errno;
    return false;
  }
  g_source_remove_unix_fd(source, tag);
  ::close(fd);
  fd = replacement;
  tag = g_source_add_unix_fd(source, fd, static_cast<GIOCondition>(0));
  return true;
}

void AsyncSocket::Impl::StartConnect(in_addr address) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  target.sin_addr = address;
  StartConnectTo(reinterpret_cast<sockaddr*>(&target), sizeof(target));
}

void AsyncSocket::Impl::StartConnect(const in6_addr& address) {
  sockaddr_in6 target{};
  target.sin6_family = AF_INET6;
  target.sin6_port = htons(port);
  target.sin6_addr = address;
  StartConnectTo(reinterpret_cast<sockaddr*>(&target), sizeof(target));
}

void AsyncSocket::Impl::StartConnectTo(const sockaddr* target, socklen_t length) {
  int result = ::connect(fd, target, length);
  if (result != 0 && errno != EINPROGRESS && errno != EINTR) {
    // Refused at once: told on the loop like any other outcome.
    connectError = errno;
  }
  phase = Phase::kConnecting;
  Watch();
}

int64_t AsyncSocket::Send(const void* data, size_t length) {
  if (m_impl->fd < 0) {
    m_impl->lastError = EBADF;
    return -1;
  }
  ssize_t sent =
      RetryOnEintr([&] { return ::send(m_impl->fd, data, length, MSG_NOSIGNAL | MSG_DONTWAIT); });
  if (sent < 0) {
    m_impl->lastError = errno;
    if (errno == EAGAIN && m_impl->phase == Phase::kConnected && !m_impl->wantWrite) {
      m_impl->wantWrite = true;
      m_impl->Watch();
    }
    return -1;
  }
  return sent;
}

int64_t AsyncSocket::Receive(void* data, size_t length) {
  if (m_impl->fd < 0) {
    m_impl->lastError = EBADF;
    return -1;
  }
  ssize_t received = RetryOnEintr([&] { return ::recv(m_impl->fd, data, length, MSG_DONTWAIT); });
  if (received < 0) {
    m_impl->lastError = errno;
    return -1;
  }
  return received;
}

void AsyncSocket::Close() {
  if (m_impl->lookup != 0) {
    NameResolver().Cancel(m_impl->lookup);
    m_impl->lookup = 0;
  }
  if (m_impl->fd < 0) return;
  m_impl->Unwatch();
  ::close(m_impl->fd);
  m_impl->fd = -1;
  m_impl->phase = Phase::kIdle;
  m_impl->wantWrite = false;
  m_impl->connectError = 0;
}

bool AsyncSocket::IsOpen() const {
  return m_impl->fd >= 0;
}

int AsyncSocket::GetLastError() const {
  return m_impl->lastError;
}

}  // namespace platform
