/*
 * Outgoing packets are copied into a queue that FlushSendQueue empties from the front, started by
 * SendPacket when nothing was waiting and by OnSend when the socket can take more. Incoming bytes
 * are read straight into the receiver's buffer and come back as OnPacket calls. DropConnection
 * empties both directions and raises the close count, which OnReceive compares to stop handing out
 * packets of a link that a handler has closed.
 */
#include "session/CPacketSocket.h"

#include <cstring>

namespace {

uint32_t ReadLength(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
}

}  // namespace

CPacketSocket::CPacketSocket() = default;

CPacketSocket::~CPacketSocket() = default;

bool CPacketSocket::SendPacket(const uint8_t* bytes, uint32_t length) {
  if (length > kMaxSendLength || length < kHeaderLength) return false;
  // A dropped link queues nothing: its packets would otherwise lead the
  // next link, before that link has introduced itself.
  if (!IsOpen()) return false;
  SendEntry entry;
  entry.packet = std::make_unique<uint8_t[]>(length);
  std::memcpy(entry.packet.get(), bytes, length);
  // A length of 300 (0x012C) is written as 2C 01, over whatever the caller left in these two
  // bytes.
  entry.packet[0] = static_cast<uint8_t>(length & 0xFF);
  entry.packet[1] = static_cast<uint8_t>(length >> 8);
  m_sendQueue.push_back(std::move(entry));
  if (m_sendQueue.size() == 1) return FlushSendQueue();
  return true;  // earlier packets are still waiting for the socket
}

bool CPacketSocket::FlushSendQueue() {
  while (!m_sendQueue.empty()) {
    SendEntry& front = m_sendQueue.front();
    // The length is read back from the packet's own header, so an entry has to remember only how
    // much was sent.
    uint32_t length = ReadLength(front.packet.get());
    int64_t sent = Send(front.packet.get() + front.sent, length - front.sent);
    if (sent < 0) {
      if (GetLastError() == platform::kSocketWouldBlock) return true;  // the rest on OnSend
      CloseWithReason(kReasonSendFailed);
      // The close has emptied the queue, so `front` no longer refers to anything and the loop must
      // not go on.
      return false;
    }
    if (front.sent + static_cast<uint32_t>(sent) >= length) {
      // Removed before the callback, so a handler that sends or closes finds a queue without the
      // finished packet.
      m_sendQueue.pop_front();
      OnPacketSent();
    } else {
      front.sent += static_cast<uint32_t>(sent);
    }
  }
  return true;
}

void CPacketSocket::OnSend(int) {
  FlushSendQueue();
}

void CPacketSocket::OnReceive(int) {
  int64_t received = Receive(m_receiver.Space(), m_receiver.SpaceLength());
  if (received <= 0) return;  // a close is told separately
  uint32_t closes = m_nCloseCount;
  PacketReceiver::Framing framing = m_receiver.Arrived(
      static_cast<uint32_t>(received), [&](const uint8_t* packet, uint32_t length) {
        OnPacket(packet, length);
        return m_nCloseCount == closes;  // false: the handler closed the link
      });
  if (framing == PacketReceiver::Framing::kTooLong) CloseWithReason(kReasonTooLong);
  if (framing == PacketReceiver::Framing::kMalformed) CloseWithReason(kReasonMalformed);
}

void CPacketSocket::DropConnection() {
  platform::AsyncSocket::Close();
  ++m_nCloseCount;
  m_sendQueue.clear();
  m_receiver.Clear();
}

void CPacketSocket::CloseWithReason(int reason) {
  if (!IsOpen()) return;
  // Dropped before OnClose is called, so a handler that closes again finds the socket closed and
  // the close is told once.
  DropConnection();
  OnClose(reason);
}

void CPacketSocket::OnClose(int) {
  if (IsOpen()) DropConnection();
}
