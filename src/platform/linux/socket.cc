/*
 * Wraps non-blocking TCP sockets, poll waits and name lookup. A connection runs through
 * OpenTcpSocket, StartConnect and WaitConnected; after that, a transfer that IsWouldBlock
 * recognises is repeated once WaitReadable or WaitWritable reports ready. Failed system calls on a
 * socket leave their error in a per-thread variable that LastSocketError reads. Success does not
 * clear it, so it has a meaning only right after a failure.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include <cstring>

#include "platform/linux/retry.h"
#include "platform/linux/socket_error.h"

namespace platform {

using linux_detail::RetryOnEintr;

namespace linux_detail {

namespace {
// Being per thread, the value cannot be overwritten by a failure in another thread between a call
// and its LastSocketError.
thread_local int t_lastError = 0;
}  // namespace

void SetLastSocketError(int error) {
  t_lastError = error;
}

}  // namespace linux_detail

namespace {

using linux_detail::t_lastError;

// The -1 lets a caller record the error and return in one statement; errno is passed as the
// argument, so it is read before anything else can change it.
int Fail(int error) {
  t_lastError = error;
  return -1;
}

// One poll for `events`, restarted after a signal with the time that is
// left, so a wait never exceeds its time-out.
int PollFor(SocketHandle socket, short events, uint32_t timeoutMs, short& revents) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once: with 500 ms and a signal after 200, the second poll gets about
  // 300. The steady clock keeps changes of the system time out of the sum.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A negative time-out would make poll wait for ever, so a passed deadline becomes 0. Values
    // beyond an int are cut to INT_MAX milliseconds, nearly 25 days.
    int wait = left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), INT_MAX));
    pollfd entry{static_cast<int>(socket), events, 0};
    int result = ::poll(&entry, 1, wait);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return Fail(errno);
    if (result == 0) {
      t_lastError = ETIMEDOUT;
      return 0;
    }
    revents = entry.revents;
    return 1;
  }
}

SocketWait WaitFor(SocketHandle socket, short events, uint32_t timeoutMs) {
  // The poll call skips negative descriptors and would sleep through the whole time-out, so they
  // are turned away first.
  if (socket < 0) return SocketWait::kNotReady;
  short revents = 0;
  int result = PollFor(socket, events, timeoutMs, revents);
  if (result < 0) return SocketWait::kFailed;
  if (result == 0) return SocketWait::kTimedOut;
  // A closed or failed connection counts as ready: the transfer then
  // reports the end or the error, as it would after a select.
  if (revents & (events | POLLERR | POLLHUP)) return SocketWait::kReady;
  // What is left here is POLLNVAL, which poll reports for a descriptor that is not open.
  return SocketWait::kNotReady;
}

}  // namespace

SocketHandle OpenTcpSocket(bool ipv6) {
  // Non-blocking mode makes connect return at once, leaving the wait to WaitConnected; the
  // close-on-exec flag keeps the descriptor out of programs started later.
  int fd =
      ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) {
    Fail(errno);
    return kInvalidSocket;
  }
  return fd;
}

bool StartConnect(SocketHandle socket, uint32_t address, uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  // The address is already in network byte order, as ParseIpv4 and LookupIpv4 deliver it; only the
  // port needs converting.
  peer.sin_addr.s_addr = address;
  // An interrupted non-blocking connect goes on in the background.
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
  if (errno == EINPROGRESS || errno == EINTR) return true;
  Fail(errno);
  return false;
}

// Takes an entry as LookupAddresses fills it, with the port already inside the bytes. Length 0
// marks an empty address.
bool StartConnect(SocketHandle socket, const SocketAddress& address) {
  if (address.length == 0) return false;
  if (::connect(socket, reinterpret_cast<const sockaddr*>(address.bytes.data()), address.length) ==
      0)
    return true;
  if (errno == EINPROGRESS || errno == EINTR) return true;
  Fail(errno);
  return false;
}

bool WaitConnected(SocketHandle socket, uint32_t timeoutMs) {
  short revents = 0;
  if (PollFor(socket, POLLOUT, timeoutMs, revents) <= 0) return false;
  // A refused connection can wake poll with POLLOUT and POLLERR together, so POLLOUT alone does
  // not prove success.
  if ((revents & POLLOUT) == 0 || (revents & (POLLERR | POLLHUP)) != 0) {
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size);
    // The fallback makes sure that a false result does not leave 0 as the error when the socket
    // has none pending.
    Fail(error != 0 ? error : ECONNREFUSED);
    return false;
  }
  int error = 0;
  socklen_t size = sizeof error;
  // SO_ERROR holds the outcome of the background connect, and 0 means connected. If getsockopt
  // itself fails, error stays 0 and errno is recorded instead.
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
    Fail(error != 0 ? error : errno);
    return false;
  }
  return true;
}

SocketWait WaitReadable(SocketHandle socket, uint32_t timeoutMs) {
  return WaitFor(socket, POLLIN, timeoutMs);
}

SocketWait WaitWritable(SocketHandle socket, uint32_t timeoutMs) {
  return WaitFor(socket, POLLOUT, timeoutMs);
}

int64_t SendSocket(SocketHandle socket, const void* data, size_t length) {
  // MSG_NOSIGNAL makes a connection closed by the peer fail with EPIPE rather than raise SIGPIPE.
  // The count may be smaller than the length, and the caller then sends the rest.
  ssize_t sent = RetryOnEintr([&] { return ::send(socket, data, length, MSG_NOSIGNAL); });
  if (sent < 0) return Fail(errno);
  return sent;
}

int64_t RecvSocket(SocketHandle socket, void* buffer, size_t length) {
  // For a non-empty buffer, 0 means that the peer has closed its side; a socket with no data yet
  // gives -1 and a would-block error.
  ssize_t got = RetryOnEintr([&] { return ::recv(socket, buffer, length, 0); });
  if (got < 0) return Fail(errno);
  return got;
}

int LastSocketError() {
  return t_lastError;
}

bool IsWouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;
}

void ShutdownSocket(SocketHandle socket) {
  // Shutting down keeps the descriptor valid while waking a thread that waits on it, which closing
  // does not do reliably.
  if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void CloseSocket(SocketHandle socket) {
  if (socket >= 0) ::close(socket);  // never retried: the descriptor is gone either way
}

bool ParseIpv4(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

uint32_t LookupIpv4(const std::string& name) {
  if (name.empty()) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo would list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return 0;
  uint32_t address = 0;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  ::freeaddrinfo(list);
  return address;
}

// Keeps the resolver's order, so a caller can try the addresses in turn. The result is empty when
// the lookup fails.
std::vector<SocketAddress> LookupAddresses(const std::string& name, uint16_t port) {
  std::vector<SocketAddress> found;
  if (name.empty()) return found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is passed as digits, so no service name needs looking up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr)
    return found;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr || (entry->ai_family != AF_INET && entry->ai_family != AF_INET6))
      continue;
    SocketAddress address;
    // An entry too large for the fixed byte array is skipped before the copy could overrun it.
    if (entry->ai_addrlen > address.bytes.size()) continue;
    std::memcpy(address.bytes.data(), entry->ai_addr, entry->ai_addrlen);
    address.length = static_cast<uint32_t>(entry->ai_addrlen);
    address.ipv6 = entry->ai_family == AF_INET6;
    found.push_back(address);
  }
  ::freeaddrinfo(list);
  return found;
}

std::string AddressText(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw =
      address.ipv6 ? static_cast<const void*>(
                         &reinterpret_cast<const sockaddr_in6*>(address.bytes.data())->sin6_addr)
                   : static_cast<const void*>(
                         &reinterpret_cast<const sockaddr_in*>(address.bytes.data())->sin_addr);
  // The pointer above is only computed, not read; the length test comes first, so an empty address
  // gives an empty text.
  if (address.length == 0 ||
      ::inet_ntop(address.ipv6 ? AF_INET6 : AF_INET, raw, text, sizeof text) == nullptr)
    return "";
  return text;
}

}  // namespace platform
