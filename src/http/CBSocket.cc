#include "http/CBSocket.h"

#include <algorithm>

#include "base/Trace.h"

uint32_t ResolveHost(const std::string& host) {
  uint32_t address = 0;
  if (platform::ParseIpv4(host, address)) return address;
  return platform::LookupIpv4(host);
}

CBSocket::~CBSocket() { Close(); }

bool CBSocket::Create() {
  Close();
  platform::SocketHandle handle = platform::OpenTcpSocket();
  std::lock_guard<std::mutex> guard(m_handleLock);
  m_hSocket = handle;
  return handle != platform::kInvalidSocket;
}

bool CBSocket::Connect(const std::string& host, uint16_t port, uint32_t timeoutSec) {
  uint32_t address = ResolveHost(host);
  if (address == 0) return false;
  return Connect(address, port, timeoutSec);
}

bool CBSocket::Connect(uint32_t address, uint16_t port, uint32_t timeoutSec) {
  if (!IsOpen()) return false;
  if (!platform::StartConnect(m_hSocket, address, port)) return false;
  return platform::WaitConnected(m_hSocket, (timeoutSec + 10) * 1000);
}

int32_t CBSocket::Send(const void* data, int32_t length, uint32_t timeoutSec) {
  switch (platform::WaitWritable(m_hSocket, timeoutSec * 1000)) {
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
  switch (platform::WaitReadable(m_hSocket, timeoutSec * 1000)) {
    case platform::SocketWait::kReady:
      break;
    case platform::SocketWait::kNotReady:
      Trace("FD_ISSET error");
      return -2;
    default:
      Trace(" CBSocket::Recv select error(%u)", static_cast<unsigned>(platform::LastSocketError()));
      return -1;
  }
  return RecvNow(buffer, length);
}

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
    if (got < 1) return false;
    done += got;
  }
  return true;
}

int32_t CBSocket::RecvNow(void* buffer, int32_t length) {
  if (length < 0) length = 0;
  return static_cast<int32_t>(platform::RecvSocket(m_hSocket, buffer, static_cast<size_t>(length)));
}

bool CBSocket::WouldBlock() const { return platform::IsWouldBlock(platform::LastSocketError()); }

void CBSocket::Close() {
  std::lock_guard<std::mutex> guard(m_handleLock);
  if (m_hSocket != platform::kInvalidSocket) {
    platform::CloseSocket(m_hSocket);
    m_hSocket = platform::kInvalidSocket;
  }
}

void CBSocket::Shutdown() {
  std::lock_guard<std::mutex> guard(m_handleLock);
  platform::ShutdownSocket(m_hSocket);
}
