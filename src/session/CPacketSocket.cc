#include "session/CPacketSocket.h"

#include <cstring>

namespace {

uint32_t ReadLength(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
}

}  // namespace

CPacketSocket::CPacketSocket() : m_pReceiveBuffer(std::make_unique<uint8_t[]>(kBufferSize)) {}

CPacketSocket::~CPacketSocket() = default;

bool CPacketSocket::SendPacket(const uint8_t* bytes, uint32_t length) {
  if (length > kMaxSendLength || length < kHeaderLength) return false;
  // A dropped link queues nothing: its packets would otherwise lead the
  // next link, before that link has introduced itself.
  if (!IsOpen()) return false;
  SendEntry entry;
  entry.packet = std::make_unique<uint8_t[]>(length);
  std::memcpy(entry.packet.get(), bytes, length);
  entry.packet[0] = static_cast<uint8_t>(length & 0xFF);
  entry.packet[1] = static_cast<uint8_t>(length >> 8);
  m_sendQueue.push_back(std::move(entry));
  if (m_sendQueue.size() == 1) return FlushSendQueue();
  return true;  // earlier packets are still waiting for the socket
}

bool CPacketSocket::FlushSendQueue() {
  while (!m_sendQueue.empty()) {
    SendEntry& front = m_sendQueue.front();
    uint32_t length = ReadLength(front.packet.get());
    int64_t sent = Send(front.packet.get() + front.sent, length - front.sent);
    if (sent < 0) {
      if (GetLastError() == platform::kSocketWouldBlock) return true;  // the rest on OnSend
      CloseWithReason(kReasonSendFailed);
      return false;
    }
    if (front.sent + static_cast<uint32_t>(sent) >= length) {
      m_sendQueue.pop_front();
      OnPacketSent();
    } else {
      front.sent += static_cast<uint32_t>(sent);
    }
  }
  return true;
}

void CPacketSocket::OnSend(int) { FlushSendQueue(); }

void CPacketSocket::OnReceive(int) {
  int64_t received = Receive(m_pReceiveBuffer.get() + m_nReceived, kBufferSize - m_nReceived);
  if (received <= 0) return;  // a close is told separately
  m_nReceived += static_cast<uint32_t>(received);

  uint32_t closes = m_nCloseCount;
  uint32_t position = 0;
  while (position < m_nReceived) {
    uint32_t left = m_nReceived - position;
    const uint8_t* packet = m_pReceiveBuffer.get() + position;
    if (left < 2) break;
    uint32_t length = ReadLength(packet);
    if (length > kMaxReceiveLength) {
      CloseWithReason(kReasonTooLong);
      return;
    }
    // A length that does not even cover the header would never move the
    // walk forward: the stream cannot be trusted any more.
    if (length < kHeaderLength) {
      CloseWithReason(kReasonMalformed);
      return;
    }
    if (left < length) break;
    OnPacket(packet, length);
    if (m_nCloseCount != closes) return;  // the handler closed the link
    position += length;
  }
  uint32_t left = m_nReceived - position;
  if (left > 0 && position > 0) std::memmove(m_pReceiveBuffer.get(), m_pReceiveBuffer.get() + position, left);
  m_nReceived = left;
}

void CPacketSocket::DropConnection() {
  platform::AsyncSocket::Close();
  ++m_nCloseCount;
  m_sendQueue.clear();
  m_nReceived = 0;
}

void CPacketSocket::CloseWithReason(int reason) {
  if (!IsOpen()) return;
  DropConnection();
  OnClose(reason);
}

void CPacketSocket::OnClose(int) {
  if (IsOpen()) DropConnection();
}
