#pragma once
// The receiving half of the session link's framing, apart from the socket:
// bytes arrive in a 4096-byte buffer, and every whole packet at its front
// (a u16 little-endian length that counts the 4-byte header, then the
// rest) is handed on; what is left of an unfinished packet moves to the
// front to wait for the next bytes. One thread only.

#include <cstdint>
#include <functional>
#include <memory>

class PacketReceiver {
 public:
  static constexpr uint32_t kBufferSize = 4096;
  static constexpr uint32_t kMaxLength = 4090;
  static constexpr uint32_t kHeaderLength = 4;

  enum class Framing {
    kOk,
    kTooLong,    // a length over 4090 bytes
    kMalformed,  // a length below the header: the walk would never move on
  };
  // Told each whole packet, header included, valid only during the call;
  // false stops the walk at once, leaving the buffer to the caller.
  using OnPacket = std::function<bool(const uint8_t* packet, uint32_t length)>;

  PacketReceiver() : m_buffer(std::make_unique<uint8_t[]>(kBufferSize)) {}

  // Where the next bytes go, and how many fit.
  uint8_t* Space() { return m_buffer.get() + m_count; }
  uint32_t SpaceLength() const { return kBufferSize - m_count; }
  // `count` bytes have been written at Space(); hands on the packets they
  // complete. Anything but kOk means the stream cannot be trusted.
  Framing Arrived(uint32_t count, const OnPacket& onPacket);
  // Forgets the bytes of an unfinished packet.
  void Clear() { m_count = 0; }
  uint32_t Pending() const { return m_count; }

 private:
  std::unique_ptr<uint8_t[]> m_buffer;
  uint32_t m_count = 0;
};
