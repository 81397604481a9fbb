/*
 * Implements one set of socket calls twice, for Winsock and for POSIX. The main difference is how
 * a blocked thread is woken: on POSIX the shutdown itself does it, while the Windows half notes
 * ended sockets in a locked set that WaitReady consults between short polls. Both halves offer a
 * wake pair for a thread that sits in Poll: Wake makes the read end readable and Drain empties it
 * again.
 */
#include "support/TestSockets.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>

#include "support/LoopbackListen.h"

namespace test_sockets {

#if defined(_WIN32)

namespace {

std::mutex g_shutLock;
std::set<int> g_shut;  // sockets Shutdown has ended and Close not yet closed

bool WasShutDown(int socket) {
  std::lock_guard<std::mutex> guard(g_shutLock);
  return g_shut.count(socket) != 0;
}

}  // namespace

bool Start() {
  // The static's initializer runs once, even with several threads calling; later calls return the
  // first result.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

void Close(int socket) {
  {
    std::lock_guard<std::mutex> guard(g_shutLock);
    // Forgotten before the handle is closed: the system may give the same number to a new socket
    // at once, which would then count as shut down.
    g_shut.erase(socket);
  }
  ::closesocket(static_cast<SOCKET>(socket));
}

PollEntry Entry(int socket, short events) {
  return {static_cast<SOCKET>(socket), events, 0};
}

int Poll(PollEntry* entries, size_t count, int timeoutMs) {
  return ::WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}

int Accept(int listening) {
  SOCKET accepted = ::accept(static_cast<SOCKET>(listening), nullptr, nullptr);
  return accepted == INVALID_SOCKET ? -1 : static_cast<int>(accepted);
}

bool AcceptInterrupted() {
  int error = WSAGetLastError();
  // These errors concern the call or the one incoming connection, not the listening socket.
  return error == WSAEINTR || error == WSAECONNABORTED || error == WSAECONNRESET;
}

void Shutdown(int socket) {
  {
    std::lock_guard<std::mutex> guard(g_shutLock);
    g_shut.insert(socket);
  }
  ::shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

bool WaitReady(int socket, bool forWriting) {
  for (;;) {
    if (WasShutDown(socket)) return false;
    PollEntry entry = Entry(socket, forWriting ? POLLOUT : POLLIN);
    // Zero means that 20 ms passed with nothing to report, so the loop looks at the set again; a
    // Shutdown is noticed within about that time.
    int ready = Poll(&entry, 1, 20);
    if (ready != 0) return true;  // ready, or an error the next call tells
  }
}

// Closing the socket does not always wake a thread blocked in accept under
// wine: a connection of its own does, and the accepting loop then sees
// that it is to stop.
void StopAccepting(int listening) {
  if (listening < 0) return;
  sockaddr_storage address{};
  int length = sizeof address;
  if (::getsockname(static_cast<SOCKET>(listening), reinterpret_cast<sockaddr*>(&address),
                    &length) != 0) {
    return;
  }
  // The listener's own address family, so that the connection reaches an IPv6 listener too.
  SOCKET waker = ::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (waker == INVALID_SOCKET) return;
  ::connect(waker, reinterpret_cast<sockaddr*>(&address), length);
  ::closesocket(waker);
}

// Turns Nagle's algorithm off, so that small writes are not held back to be joined with later
// ones.
void SetNoDelay(int socket) {
  BOOL one = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY,
               reinterpret_cast<const char*>(&one), sizeof one);
}

// No pipes to poll there: a loopback connection stands in.
bool WakePair(int pair[2]) {
  uint16_t port = 0;
  int listening = ListenLoopback(false, port, 1);
  if (listening < 0) return false;
  SOCKET writer = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  bool ok = writer != INVALID_SOCKET &&
            ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // One thread can do both ends: the system completes the connect against the listening socket's
  // queue before Accept is called.
  int reader = ok ? Accept(listening) : -1;
  Close(listening);
  if (reader < 0) {
    if (writer != INVALID_SOCKET) ::closesocket(writer);
    return false;
  }
  pair[0] = reader;
  pair[1] = static_cast<int>(writer);
  return true;
}

void Wake(int writeEnd) {
  char byte = 0;
  ::send(static_cast<SOCKET>(writeEnd), &byte, 1, 0);
}

void Drain(int readEnd) {
  char drain[16];
  ::recv(static_cast<SOCKET>(readEnd), drain, sizeof drain, 0);
}

#else

bool Start() {
  return true;
}

void Close(int socket) {
  ::close(socket);
}

PollEntry Entry(int socket, short events) {
  return {socket, events, 0};
}

int Poll(PollEntry* entries, size_t count, int timeoutMs) {
  return ::poll(entries, count, timeoutMs);
}

int Accept(int listening) {
  return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

bool AcceptInterrupted() {
  // Reads errno, so it must be asked right after the failed Accept, before another call changes
  // it.
  return errno == EINTR || errno == ECONNABORTED;
}

void Shutdown(int socket) {
  ::shutdown(socket, SHUT_RDWR);
}

void StopAccepting(int listening) {
  // On Linux this makes a blocked accept return with an error, with the descriptor still open.
  if (listening >= 0) ::shutdown(listening, SHUT_RDWR);
}

bool WaitReady(int, bool) {
  return true;  // a blocked call itself sees a shutdown here
}

void SetNoDelay(int socket) {
  int one = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool WakePair(int pair[2]) {
  return ::pipe2(pair, O_CLOEXEC) == 0;
}

void Wake(int writeEnd) {
  char byte = 0;
  (void)!::write(writeEnd, &byte, 1);
}

// Takes up to 16 wake-ups at once; if more are waiting, the next poll reports the pipe again. The
// pipe is a blocking one, so call this after Poll has found it readable.
void Drain(int readEnd) {
  char drain[16];
  (void)!::read(readEnd, drain, sizeof drain);
}

#endif

}  // namespace test_sockets
