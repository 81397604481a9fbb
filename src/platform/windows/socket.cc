/*
 * Wraps Winsock TCP sockets in non-blocking form, with waits that take a timeout, and resolves
 * names to addresses. A caller opens a socket, starts a connect, waits for its outcome, then sends
 * and receives, waiting whenever a call would block. Failures leave their code in a per-thread
 * variable that LastSocketError reads. Two more pieces of state tie the functions together: the
 * locked set of shut-down sockets, which lets one thread end another's wait, and each thread's
 * kept count of waiting bytes, which a close in any thread makes void.
 */
#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/windows/winsock.h"

namespace platform {

namespace windows {

namespace {
// Kept apart from WSAGetLastError, so later system calls don't overwrite it and it can also hold
// codes such as kSocketTimedOut. Success does not reset it: read it only after a failure.
thread_local int t_lastError = 0;
}  // namespace

// The static is initialised once even when several threads arrive together. The outcome is kept,
// so a failed start is not tried again.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

void SetLastSocketError(int error) {
  t_lastError = error;
}

}  // namespace windows

namespace {

using windows::t_lastError;

SOCKET Native(SocketHandle socket) {
  return static_cast<SOCKET>(socket);
}

int Fail(int error) {
  t_lastError = error;
  return -1;
}

// Sockets shut down by ShutdownSocket. A wait in another thread does not
// return by itself when its socket is shut down here, so waits go in short
// slices and look at this set between them.
std::mutex g_shutLock;
// Guarded by g_shutLock. A handle stays in here from ShutdownSocket until CloseSocket.
std::unordered_set<SocketHandle> g_shut;

bool IsShut(SocketHandle socket) {
  std::lock_guard<std::mutex> hold(g_shutLock);
  return g_shut.count(socket) != 0;
}

// Also about the longest time a wait needs to notice a shutdown made by another thread.
constexpr int kSliceMs = 50;

// One wait for `events`, at most `timeoutMs` in all.
int PollFor(SocketHandle socket, short events, uint32_t timeoutMs, short& revents) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Reported as a hang-up rather than an error: WaitFor counts that as ready, and the caller's
    // next receive then finds the close.
    if (IsShut(socket)) {
      revents = POLLHUP;
      return 1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A timeout of 120 ms is waited as slices of about 50, 50 and 20. With a timeout of 0 the
    // socket is still polled once, without waiting.
    int wait = left.count() < 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), kSliceMs));
    WSAPOLLFD entry{Native(socket), events, 0};
    int result = WSAPoll(&entry, 1, wait);
    if (result < 0) return Fail(WSAGetLastError());
    if (result > 0) {
      revents = entry.revents;
      return 1;
    }
    // `left` was measured before the poll, so at most one slice means that the poll has just used
    // up the rest.
    if (left.count() <= kSliceMs) {
      t_lastError = kSocketTimedOut;
      return 0;
    }
  }
}

// Bytes already received make a socket readable. The count is asked
// first because it is cheaper than a poll (two round trips to wine's
// server), yet it is one too: what a count found is kept, less what this
// thread received since, so that the receives of a long body ask once for
// every few of them. A close anywhere makes the kept counts void: the
// number may come back for a new socket.
std::atomic<uint64_t> g_closes{0};

// Holds one socket per thread; asking about another socket replaces it. `closes` is the value of
// g_closes when the count was taken, and a different value now makes the count void.
struct KnownWaiting {
  SocketHandle socket = kInvalidSocket;
  uint64_t closes = 0;
  uint64_t bytes = 0;
};
thread_local KnownWaiting t_known;

bool HasBytesWaiting(SocketHandle socket) {
  if (t_known.socket == socket && t_known.bytes > 0 && t_known.closes == g_closes.load()) {
    return true;
  }
  u_long waiting = 0;
  // A failed query counts as nothing waiting, which sends WaitFor on to the poll, where the real
  // state of the socket shows.
  if (ioctlsocket(Native(socket), FIONREAD, &waiting) != 0) waiting = 0;
  t_known = {socket, g_closes.load(), waiting};
  return waiting > 0;
}

// After a count of 20000, a receive of 16384 leaves 3616, so the next wait is answered without
// asking the system. More may arrive after the count than it found; the min keeps the unsigned
// subtraction from wrapping. A close or an error (0 or -1) drops the count to zero.
void Received(SocketHandle socket, int count) {
  if (t_known.socket != socket) return;
  t_known.bytes = count > 0 ? t_known.bytes - std::min<uint64_t>(t_known.bytes, count) : 0;
}

SocketWait WaitFor(SocketHandle socket, short events, uint32_t timeoutMs) {
  if (socket == kInvalidSocket) return SocketWait::kNotReady;
  // Only waits for reading can take this short cut. A shut-down socket skips it and gets its
  // hang-up from PollFor.
  if ((events & POLLRDNORM) != 0 && !IsShut(socket) && HasBytesWaiting(socket)) {
    return SocketWait::kReady;
  }
  short revents = 0;
  int result = PollFor(socket, events, timeoutMs, revents);
  if (result < 0) return SocketWait::kFailed;
  if (result == 0) return SocketWait::kTimedOut;
  // Errors and hang-ups count as ready, so that the caller's next send or receive brings out the
  // actual error or the close. Other flags alone, such as POLLNVAL, give kNotReady.
  if (revents & (events | POLLERR | POLLHUP)) return SocketWait::kReady;
  return SocketWait::kNotReady;
}

bool Started(int error) {
  // A non-blocking connect under way reports "would block" on Windows.
  return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}

}  // namespace

SocketHandle OpenTcpSocket(bool ipv6) {
  if (!windows::StartWinsock()) {
    Fail(WSASYSNOTREADY);
    return kInvalidSocket;
  }
  // Without the no-inherit flag a child process could hold the connection open after this one has
  // closed it.
  SOCKET s = WSASocketW(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    Fail(WSAGetLastError());
    return kInvalidSocket;
  }
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    // The code is stored before closesocket, which may set an error of its own.
    Fail(WSAGetLastError());
    closesocket(s);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(s);
}

// `address` is in network byte order, as ParseIpv4 and LookupIpv4 return it, while `port` is in
// host order. True means connected or still under way; WaitConnected tells which.
bool StartConnect(SocketHandle socket, uint32_t address, uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  if (connect(Native(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
    return true;
  }
  int error = WSAGetLastError();
  if (Started(error)) return true;
  Fail(error);
  return false;
}

// The bytes are a complete socket address with the port already inside, as LookupAddresses fills
// them.
bool StartConnect(SocketHandle socket, const SocketAddress& address) {
  if (address.length == 0) return false;
  if (connect(Native(socket), reinterpret_cast<const sockaddr*>(address.bytes.data()),
              static_cast<int>(address.length)) == 0) {
    return true;
  }
  int error = WSAGetLastError();
  if (Started(error)) return true;
  Fail(error);
  return false;
}

bool WaitConnected(SocketHandle socket, uint32_t timeoutMs) {
  short revents = 0;
  if (PollFor(socket, POLLOUT, timeoutMs, revents) <= 0) return false;
  int error = 0;
  int size = sizeof error;
  // SO_ERROR holds the outcome of a connect that went on in the background.
  int got =
      getsockopt(Native(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
  // Only writable with no error flag means connected. A refused connect, or a socket shut down
  // meanwhile, ends here, with kSocketRefused standing in when the system names no error.
  if ((revents & POLLOUT) == 0 || (revents & (POLLERR | POLLHUP)) != 0) {
    Fail(got == 0 && error != 0 ? error : kSocketRefused);
    return false;
  }
  if (got != 0 || error != 0) {
    Fail(error != 0 ? error : WSAGetLastError());
    return false;
  }
  return true;
}

SocketWait WaitReadable(SocketHandle socket, uint32_t timeoutMs) {
  return WaitFor(socket, POLLRDNORM, timeoutMs);
}

SocketWait WaitWritable(SocketHandle socket, uint32_t timeoutMs) {
  return WaitFor(socket, POLLWRNORM, timeoutMs);
}

// The system call takes an int, so a longer buffer is cut to INT_MAX. Fewer bytes than asked may
// go out in any case; the caller sends the rest.
int64_t SendSocket(SocketHandle socket, const void* data, size_t length) {
  int n = send(Native(socket), static_cast<const char*>(data),
               static_cast<int>(std::min<size_t>(length, INT_MAX)), 0);
  if (n == SOCKET_ERROR) return Fail(WSAGetLastError());
  return n;
}

int64_t RecvSocket(SocketHandle socket, void* buffer, size_t length) {
  int n = recv(Native(socket), static_cast<char*>(buffer),
               static_cast<int>(std::min<size_t>(length, INT_MAX)), 0);
  Received(socket, n);
  if (n == SOCKET_ERROR) {
    int error = WSAGetLastError();
    // A shut-down socket reads as closed, as on Linux. Shut down by another
    // thread just before, it may still answer "would block" under wine.
    if (error == WSAESHUTDOWN || (error == WSAEWOULDBLOCK && IsShut(socket))) return 0;
    return Fail(error);
  }
  return n;
}

int LastSocketError() {
  return t_lastError;
}

bool IsWouldBlock(int error) {
  return error == WSAEWOULDBLOCK;
}

void ShutdownSocket(SocketHandle socket) {
  if (socket == kInvalidSocket) return;
  {
    std::lock_guard<std::mutex> hold(g_shutLock);
    // Marked before the system call, so that a receive in another thread that is disturbed by the
    // shutdown already finds the mark. The handle stays open until CloseSocket.
    g_shut.insert(socket);
  }
  shutdown(Native(socket), SD_BOTH);
}

void CloseSocket(SocketHandle socket) {
  if (socket == kInvalidSocket) return;
  {
    std::lock_guard<std::mutex> hold(g_shutLock);
    g_shut.erase(socket);  // the number may come back for a new socket
  }
  // Raised before closesocket gives the number back. The other way round, a new socket with the
  // same number could be taken for one with bytes waiting.
  ++g_closes;
  closesocket(Native(socket));
}

bool ParseIpv4(const std::string& text, uint32_t& address) {
  windows::StartWinsock();
  in_addr parsed{};
  // On failure `address` keeps its old value; on success it is in network byte order.
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

// Blocks until the system's resolver answers. Returns the first IPv4 address in network byte
// order, or 0 when there is none.
uint32_t LookupIpv4(const std::string& name) {
  if (name.empty() || !windows::StartWinsock()) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return 0;
  uint32_t address = 0;
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(list);
  return address;
}

std::vector<SocketAddress> LookupAddresses(const std::string& name, uint16_t port) {
  std::vector<SocketAddress> found;
  if (name.empty() || !windows::StartWinsock()) return found;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  // Given the port as text, getaddrinfo writes it into each address it returns. AI_NUMERICSERV
  // keeps it from being looked up as a service name.
  const std::string service = std::to_string(port);
  if (getaddrinfo(name.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) {
    return found;
  }
  for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr ||
        (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)) {
      continue;
    }
    SocketAddress address;
    // An address that would not fit the fixed buffer is left out rather than cut short. The others
    // keep the system's order.
    if (entry->ai_addrlen > address.bytes.size()) continue;
    std::memcpy(address.bytes.data(), entry->ai_addr, entry->ai_addrlen);
    address.length = static_cast<uint32_t>(entry->ai_addrlen);
    address.ipv6 = entry->ai_family == AF_INET6;
    found.push_back(address);
  }
  freeaddrinfo(list);
  return found;
}

std::string AddressText(const SocketAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  // Only the pointer is formed here; the length is checked before anything is read through it.
  const void* raw =
      address.ipv6 ? static_cast<const void*>(
                         &reinterpret_cast<const sockaddr_in6*>(address.bytes.data())->sin6_addr)
                   : static_cast<const void*>(
                         &reinterpret_cast<const sockaddr_in*>(address.bytes.data())->sin_addr);
  if (address.length == 0 ||
      inet_ntop(address.ipv6 ? AF_INET6 : AF_INET, raw, text, sizeof text) == nullptr) {
    return "";
  }
  return text;
}

}  // namespace platform
