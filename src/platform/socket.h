#pragma once
// TCP/IPv4 sockets for blocking-style clients: non-blocking descriptors with
// readiness waits, so every wait has a time-out, and a shutdown that any
// thread may call to wake a wait in progress. Addresses are IPv4 in network
// byte order. Interrupted calls are retried here; sends never raise SIGPIPE.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

enum class SocketWait {
  kReady,     // the operation will not block (it may still report an error)
  kNotReady,  // the wait ended without the socket being ready (invalid descriptor)
  kTimedOut,
  kFailed,
};

// A new non-blocking TCP/IPv4 socket, or kInvalidSocket.
SocketHandle OpenTcpSocket();
// Starts connecting; true when the connection is made or under way.
bool StartConnect(SocketHandle socket, uint32_t address, uint16_t port);
// Waits for a started connection; true exactly when it is established.
bool WaitConnected(SocketHandle socket, uint32_t timeoutMs);
SocketWait WaitReadable(SocketHandle socket, uint32_t timeoutMs);
SocketWait WaitWritable(SocketHandle socket, uint32_t timeoutMs);
// One transfer without waiting: the byte count, 0 when the peer has closed
// (receive), or -1 with LastSocketError() set.
int64_t SendSocket(SocketHandle socket, const void* data, size_t length);
int64_t RecvSocket(SocketHandle socket, void* buffer, size_t length);
// The error of this thread's last failed socket call.
int LastSocketError();
bool IsWouldBlock(int error);
// Ends both directions; a wait in another thread returns at once. The
// descriptor stays valid until CloseSocket.
void ShutdownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);

// Dotted IPv4 text ("a.b.c.d"): true with the address.
bool ParseIpv4(const std::string& text, uint32_t& address);
// The first IPv4 address of a name look-up, or 0.
uint32_t LookupIpv4(const std::string& name);

}  // namespace platform
