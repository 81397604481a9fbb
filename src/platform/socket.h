#pragma once
// TCP sockets for blocking-style clients: non-blocking descriptors with
// readiness waits, so every wait has a time-out, and a shutdown that any
// thread may call to wake a wait in progress. Plain addresses are IPv4 in
// network byte order; SocketAddress carries either family with its port.
// Interrupted calls are retried here; sends never raise SIGPIPE.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Wide enough for a descriptor and for a system socket (a pointer-sized number).
using SocketHandle = intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

enum class SocketWait {
  kReady,     // the operation will not block (it may still report an error)
  kNotReady,  // the wait ended without the socket being ready (invalid descriptor)
  kTimedOut,
  kFailed,
};

// An IPv4 or IPv6 peer with its port, as the system's look-up gives it.
struct SocketAddress {
  std::array<uint8_t, 28> bytes{};  // room for the larger (IPv6) form
  uint32_t length = 0;
  bool ipv6 = false;
};

// A new non-blocking TCP socket (IPv6 when asked), or kInvalidSocket.
SocketHandle OpenTcpSocket(bool ipv6 = false);
// Starts connecting; true when the connection is made or under way.
bool StartConnect(SocketHandle socket, uint32_t address, uint16_t port);
bool StartConnect(SocketHandle socket, const SocketAddress& address);
// Waits for a started connection; true exactly when it is established.
bool WaitConnected(SocketHandle socket, uint32_t timeoutMs);
SocketWait WaitReadable(SocketHandle socket, uint32_t timeoutMs);
SocketWait WaitWritable(SocketHandle socket, uint32_t timeoutMs);
// One transfer without waiting: the byte count, 0 when the peer has closed
// (receive), or -1 with LastSocketError() set.
int64_t SendSocket(SocketHandle socket, const void* data, size_t length);
int64_t RecvSocket(SocketHandle socket, void* buffer, size_t length);
// The error of this thread's last failed socket call, in the system's
// numbering; a wait that timed out leaves kSocketTimedOut.
#if defined(_WIN32)
inline constexpr int kSocketTimedOut = 10060;
#else
inline constexpr int kSocketTimedOut = 110;  // ETIMEDOUT
#endif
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
// Every address of a name (or IPv4/IPv6 literal) in the system's order of
// preference, both families; empty when the look-up fails.
std::vector<SocketAddress> LookupAddresses(const std::string& name, uint16_t port);
// The address as text ("127.0.0.1", "::1") for trace lines.
std::string AddressText(const SocketAddress& address);

}  // namespace platform
