/*
 * Walks the buffered bytes packet by packet, then keeps the unfinished rest for the next call.
 */
#include "session/PacketReceiver.h"

#include <algorithm>
#include <cstring>

PacketReceiver::Framing PacketReceiver::Arrived(uint32_t count, const OnPacket& onPacket) {
  m_count += std::min(count, SpaceLength());
  uint32_t position = 0;
  while (position < m_count) {
    uint32_t left = m_count - position;
    const uint8_t* packet = m_buffer.get() + position;
    if (left < 2) break;
    uint32_t length = static_cast<uint32_t>(packet[0]) | (static_cast<uint32_t>(packet[1]) << 8);
    if (length > kMaxLength) return Framing::kTooLong;
    if (length < kHeaderLength) return Framing::kMalformed;
    if (left < length) break;
    // Returns without touching m_count: the handler may have called Clear, and storing a remainder
    // here would bring old bytes back.
    if (!onPacket(packet, length)) return Framing::kOk;
    position += length;
  }
  uint32_t left = m_count - position;
  // The two ranges can overlap, hence memmove. The rest is at most 4089 bytes, so at least 7 stay
  // free for the next read.
  if (left > 0 && position > 0) std::memmove(m_buffer.get(), m_buffer.get() + position, left);
  m_count = left;
  return Framing::kOk;
}
