#pragma once
// CPacketSocket frames the byte stream of an event-driven socket into
// length-prefixed packets: every packet starts with its length (u16, little
// endian, counting itself) and its message id (u16). Outgoing packets wait in
// a queue until the socket takes them; incoming bytes are gathered until a
// packet is whole. User-interface thread only.

#include <cstdint>
#include <deque>
#include <memory>

#include "platform/async_socket.h"
#include "session/PacketReceiver.h"

class CPacketSocket : public platform::AsyncSocket {
 public:
  static constexpr uint32_t kBufferSize = PacketReceiver::kBufferSize;
  static constexpr uint32_t kMaxSendLength = 4096;
  static constexpr uint32_t kMaxReceiveLength = PacketReceiver::kMaxLength;
  static constexpr uint32_t kHeaderLength = PacketReceiver::kHeaderLength;

  // Close reasons of the framing itself.
  static constexpr int kReasonTooLong = -1;
  static constexpr int kReasonMalformed = -2;  // a length below the header
  static constexpr int kReasonSendFailed = -3;

  CPacketSocket();
  ~CPacketSocket() override;

  // The first two bytes of `bytes` are reserved for the length, written
  // here. False for a packet shorter than its header or longer than 4096
  // bytes, or when sending failed (the socket is then closed).
  bool SendPacket(const uint8_t* bytes, uint32_t length);
  // When the socket is open: closes it and calls OnClose(reason). Packets
  // still queued and bytes of an unfinished packet are dropped, so that a
  // later connection starts clean.
  void CloseWithReason(int reason);

  size_t QueuedPackets() const { return m_sendQueue.size(); }

 protected:
  void OnReceive(int error) override;
  void OnSend(int error) override;
  // A close told by the system leaves a descriptor that is of no use any
  // more: it is closed here, so that later sends and closes find the link
  // closed and nothing is told twice. Derived classes call this first.
  void OnClose(int error) override;
  // A whole packet, header included; valid only during the call.
  virtual void OnPacket(const uint8_t* packet, uint32_t length) { (void)packet, (void)length; }
  virtual void OnPacketSent() {}

 private:
  struct SendEntry {
    uint32_t sent = 0;
    std::unique_ptr<uint8_t[]> packet;
  };

  bool FlushSendQueue();
  void DropConnection();

  PacketReceiver m_receiver;
  std::deque<SendEntry> m_sendQueue;
  // Counts closes, so a dispatch loop notices that a handler closed the
  // socket even when it has opened a new one meanwhile.
  uint32_t m_nCloseCount = 0;
};
