#pragma once
// A TCP connection whose every send and receive first waits, with a time-out
// in seconds, until the socket is ready; optionally TLS over it (StartTls),
// after which the same operations move the plain text. It belongs to one
// thread; only Shutdown may be called from another one, to make a pending
// wait of the owner return at once (the owner then closes the socket itself).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/CBObject.h"
#include "platform/socket.h"
#include "platform/tls.h"

// A dotted IPv4 text converted directly, else the first IPv4 address of a
// name look-up; network byte order; 0 when neither gives an address.
// A name with IPv6 addresses only gives kResolveAtConnect: not an address
// but "look the name up when connecting".
uint32_t ResolveHost(const std::string& host);
inline constexpr uint32_t kResolveAtConnect = 0xFFFFFFFF;

class CBSocket : public CBObject {
 public:
  CBSocket() = default;
  ~CBSocket() override;

  // Opens a non-blocking TCP/IPv4 socket (closing one already held).
  bool Create();
  // A host name or an IPv4 or IPv6 literal: every address it resolves to,
  // IPv6 and IPv4, is tried in the system's order until one connects.
  bool Connect(const std::string& host, uint16_t port, uint32_t timeoutSec);
  // An address in network byte order. Waits up to the time-out plus 10
  // seconds for the connection.
  bool Connect(uint32_t address, uint16_t port, uint32_t timeoutSec);
  // TLS over the connected socket for `serverName`; false with `result`
  // telling why (the socket is then unusable: Close it).
  bool StartTls(const std::string& serverName, const std::string& caFile, uint32_t timeoutSec,
                platform::TlsResult& result);

  // One send after waiting for writability: bytes sent, or -1.
  int32_t Send(const void* data, int32_t length, uint32_t timeoutSec);
  // One receive after waiting for readability: bytes received, 0 when the
  // peer has closed, -1 when the wait failed or timed out, -2 when the
  // socket was not reported readable. After a receive that filled its
  // buffer more is most likely there already: the next one is tried before
  // any wait (a small file's header and body came in two receives and two
  // waits); a send, which asks for an answer still to come, waits first.
  int32_t Recv(void* buffer, int32_t length, uint32_t timeoutSec);
  // The whole block in pieces of at most 4096 bytes.
  bool SendAll(const void* data, int32_t length, uint32_t timeoutSec);
  bool RecvAll(void* buffer, int32_t length, uint32_t timeoutSec);
  // One receive without waiting; the platform's result.
  int32_t RecvNow(void* buffer, int32_t length);
  // The last socket error of this thread is the would-block code.
  bool WouldBlock() const;
  bool IsOpen() const { return m_hSocket != platform::kInvalidSocket; }
  virtual void Close();
  // Any thread: ends the connection so that a pending wait returns.
  void Shutdown();
  // From now on every wait (connecting, the TLS handshake, each send and
  // receive) ends by `tick` (a platform::TickCount value) at the latest,
  // and once it has passed they fail at once as timed-out ones. Until
  // ClearDeadline; kept over Close and Create.
  void SetDeadline(uint32_t tick);
  void ClearDeadline() { m_bDeadline = false; }

  static constexpr int32_t kPiece = 4096;

 private:
  // Guards the handle between the owner's Create/Close and another
  // thread's Shutdown, so a shutdown never reaches a reused descriptor.
  std::mutex m_handleLock;
  platform::SocketHandle m_hSocket = platform::kInvalidSocket;
  // Set by Shutdown, cleared by Create: a socket opened afresh for the next
  // address of a name stays shut down.
  std::atomic<bool> m_bShutdown{false};
  platform::TlsConnectionPtr m_tls;
  bool m_bDeadline = false;
  uint32_t m_dwDeadline = 0;
  bool m_bMoreWaiting = false;  // the last receive filled its buffer
  // `ms` cut to what is left before the deadline; false once it has passed.
  bool WaitBudget(uint32_t& ms) const;

  bool ConnectTo(const platform::SocketAddress& address, uint32_t timeoutSec);
  bool Reopen(bool ipv6);
};
