#include "http/CBSocket.h"

#include <algorithm>

#include "base/Trace.h"
#include "platform/clock.h"

namespace {
constexpr uint16_t kHttpPortForLookup = 80;  // any port: only the addresses matter
}  // namespace

uint32_t ResolveHost(const std::string& host) {
  uint32_t address = 0;
  if (platform::ParseIpv4(host, address)) return address;
  address = platform::LookupIpv4(host);
  if (address != 0) return address;
  // Reached only when the IPv4 look-up gave nothing, so one IPv6 address is enough to put the
  // decision off until Connect; 0 remains for a name without addresses.
  for (const platform::SocketAddress& found : platform::LookupAddresses(host, kHttpPortForLookup)) {
    if (found.ipv6) return kResolveAtConnect;
  }
  return 0;
}

CBSocket::~CBSocket() {
  Close();
}

bool CBSocket::Create() {
  // Close takes m_handleLock itself, and the mutex is not recursive, so this must run before the
  // guard below.
  Close();
  m_bShutdown.store(false);
  platform::SocketHandle handle = platform::OpenTcpSocket();
  std::lock_guard<std::mutex> guard(m_handleLock);
  m_hSocket = handle;
  return handle != platform::kInvalidSocket;
}

// Swaps in a new socket under the lock. Shutdown sets its flag before it takes the lock: if it got
// the lock first, the flag is seen here; if later, it finds the new handle. Either way the new
// socket is shut down.
bool CBSocket::Reopen(bool ipv6) {
  platform::SocketHandle handle = platform::OpenTcpSocket(ipv6);
  std::lock_guard<std::mutex> guard(m_handleLock);
  if (m_hSocket != platform::kInvalidSocket) platform::CloseSocket(m_hSocket);
  m_hSocket = handle;
  // A Shutdown that came while the old socket was held still counts.
  if (m_bShutdown.load()) platform::ShutdownSocket(m_hSocket);
  return handle != platform::kInvalidSocket;
}

void CBSocket::SetDeadline(uint32_t tick) {
  m_bDeadline = true;
  m_dwDeadline = tick;
}

bool CBSocket::WaitBudget(uint32_t& ms) const {
  if (!m_bDeadline) return true;
  const auto left = static_cast<int32_t>(m_dwDeadline - platform::TickCount());
  if (left <= 0) return false;
  ms = std::min(ms, static_cast<uint32_t>(left));
  return true;
}

bool CBSocket::ConnectTo(const platform::SocketAddress& address, uint32_t timeoutSec) {
  uint32_t waitMs = (timeoutSec + 10) * 1000;
  if (!WaitBudget(waitMs)) return false;
  if (!platform::StartConnect(m_hSocket, address)) return false;
  return platform::WaitConnected(m_hSocket, waitMs);
}

bool CBSocket::Connect(const std::string& host, uint16_t port, uint32_t timeoutSec) {
  uint32_t ipv4 = 0;
  if (platform::ParseIpv4(host, ipv4)) return Connect(ipv4, port, timeoutSec);
  if (!IsOpen()) return false;
  std::vector<platform::SocketAddress> addresses = platform::LookupAddresses(host, port);
  // Create opens an IPv4 socket, so only a first address that is IPv4 can use it. For IPv4, IPv6,
  // IPv4 the first attempt uses it and the next two each get a new one.
  bool fresh = true;  // the socket from Create has not been used yet
  for (const platform::SocketAddress& address : addresses) {
    if (m_bShutdown.load()) return false;
    // A socket of the other family, or one a failed attempt has spent,
    // is replaced.
    if ((address.ipv6 || !fresh) && !Reopen(address.ipv6)) return false;
    fresh = false;
    if (ConnectTo(address, timeoutSec)) return true;
  }
  return false;
}

bool CBSocket::Connect(uint32_t address, uint16_t port, uint32_t timeoutSec) {
  if (!IsOpen()) return false;
  uint32_t waitMs = (timeoutSec + 10) * 1000;
  if (!WaitBudget(waitMs)) return false;
  if (!platform::StartConnect(m_hSocket, address, port)) return false;
  return platform::WaitConnected(m_hSocket, waitMs);
}

bool CBSocket::StartTls(const std::string& serverName, const std::string& caFile,
                        uint32_t timeoutSec, platform::TlsResult& result) {
  uint32_t waitMs = timeoutSec * 1000;
  if (!WaitBudget(waitMs)) {
    result = platform::TlsResult{platform::TlsFailure::kHandshake, "deadline passed"};
    return false;
  }
  m_tls = platform::TlsConnect(m_hSocket, serverName, caFile, waitMs, result);
  return m_tls != nullptr;
}

int32_t CBSocket::Send(const void* data, int32_t length, uint32_t timeoutSec) {
  m_bMoreWaiting = false;  // what comes now answers this
  uint32_t waitMs = timeoutSec * 1000;
  if (!WaitBudget(waitMs)) {
    Trace(" CBSocket::Send deadline passed");
    return -1;
  }
  if (m_tls) {
    int64_t sent = platform::TlsSend(*m_tls, data, static_cast<size_t>(length), waitMs);
    if (sent < 0)
      Trace(" CBSocket::Send select error(%u)", static_cast<unsigned>(platform::LastSocketError()));
    return static_cast<int32_t>(sent);
  }
  // A connected socket nearly always takes the bytes at once, so the send
  // is tried before any wait (on some systems each wait is a round trip to
  // a server of their own); only a full send buffer waits.
  if (IsOpen()) {
    int64_t sent = platform::SendSocket(m_hSocket, data, static_cast<size_t>(length));
    if (sent >= 0 || !platform::IsWouldBlock(platform::LastSocketError())) {
      return static_cast<int32_t>(sent);
    }
  }
  switch (platform::WaitWritable(m_hSocket, waitMs)) {
    case platform::SocketWait::kReady:
      break;
    case platform::SocketWait::kNotReady:
      Trace("FD_ISSET error");
      return -1;
    default:
      Trace(" CBSocket::Send select error(%u)", static_cast<unsigned>(platform::LastSocketError()));
      return -1;
  }
  return static_cast<int32_t>(platform::SendSocket(m_hSocket, data, static_cast<size_t>(length)));
}

int32_t CBSocket::Recv(void* buffer, int32_t length, uint32_t timeoutSec) {
  uint32_t waitMs = timeoutSec * 1000;
  if (!WaitBudget(waitMs)) {
    Trace(" CBSocket::Recv deadline passed");
    return -1;
  }
  if (m_tls) {
    int64_t got =
        platform::TlsRecv(*m_tls, buffer, static_cast<size_t>(std::max(length, 0)), waitMs);
    if (got < 0)
      Trace(" CBSocket::Recv select error(%u)", static_cast<unsigned>(platform::LastSocketError()));
    return static_cast<int32_t>(got);
  }
  if (m_bMoreWaiting) {
    m_bMoreWaiting = false;
    int32_t got = RecvNow(buffer, length);
    if (got >= 0 || !WouldBlock()) {
      m_bMoreWaiting = got == length && length > 0;
      return got;
    }
  }
  switch (platform::WaitReadable(m_hSocket, waitMs)) {
    case platform::SocketWait::kReady:
      break;
    case platform::SocketWait::kNotReady:
      Trace("FD_ISSET error");
      return -2;
    default:
      Trace(" CBSocket::Recv select error(%u)", static_cast<unsigned>(platform::LastSocketError()));
      return -1;
  }
  int32_t got = RecvNow(buffer, length);
  m_bMoreWaiting = got == length && length > 0;
  return got;
}

// The time-out applies to each piece, not to the block. 10000 bytes go as 4096, 4096 and 1808 if
// each send takes its whole piece; after a shorter one the next starts where it ended. A length of
// 0 succeeds without touching the socket.
bool CBSocket::SendAll(const void* data, int32_t length, uint32_t timeoutSec) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  int32_t done = 0;
  while (done < length) {
    int32_t sent = Send(bytes + done, std::min(length - done, kPiece), timeoutSec);
    if (sent < 1) return false;
    done += sent;
  }
  return true;
}

bool CBSocket::RecvAll(void* buffer, int32_t length, uint32_t timeoutSec) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < length) {
    int32_t got = Recv(bytes + done, std::min(length - done, kPiece), timeoutSec);
    // A peer that closes early gives 0, which fails here too, with the buffer partly filled.
    if (got < 1) return false;
    done += got;
  }
  return true;
}

int32_t CBSocket::RecvNow(void* buffer, int32_t length) {
  if (length < 0) length = 0;
  if (m_tls)
    return static_cast<int32_t>(platform::TlsRecv(*m_tls, buffer, static_cast<size_t>(length), 0));
  return static_cast<int32_t>(platform::RecvSocket(m_hSocket, buffer, static_cast<size_t>(length)));
}

bool CBSocket::WouldBlock() const {
  // Ask right after the failed call, as another socket call on this thread can replace the error.
  return platform::IsWouldBlock(platform::LastSocketError());
}

void CBSocket::Close() {
  m_bMoreWaiting = false;
  m_tls.reset();  // before the descriptor it writes its close to
  std::lock_guard<std::mutex> guard(m_handleLock);
  if (m_hSocket != platform::kInvalidSocket) {
    platform::CloseSocket(m_hSocket);
    m_hSocket = platform::kInvalidSocket;
  }
}

// Leaves the handle open: closing it here would free the descriptor for reuse while the owner may
// still be waiting on it.
void CBSocket::Shutdown() {
  m_bShutdown.store(true);
  std::lock_guard<std::mutex> guard(m_handleLock);
  platform::ShutdownSocket(m_hSocket);
}
