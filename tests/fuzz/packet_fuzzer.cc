// Feeds an arbitrary byte stream from the session server to the link's
// packet framing, cut into receives at points the input chooses, and reads
// every packet with the readers of the server's answers. Whatever the cuts,
// the packets must be those of the stream walked in one piece, and the
// framing must fail where that walk fails.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "session/PacketReceiver.h"
#include "session/SessionMessages.h"

namespace {

struct Walk {
  std::vector<std::vector<uint8_t>> packets;
  PacketReceiver::Framing framing = PacketReceiver::Framing::kOk;
};

// The stream in one piece, as the format defines it.
Walk WalkWhole(const uint8_t* data, size_t size) {
  Walk walk;
  size_t at = 0;
  while (size - at >= 2) {
    uint32_t length = static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8);
    if (length > PacketReceiver::kMaxLength) {
      walk.framing = PacketReceiver::Framing::kTooLong;
      break;
    }
    if (length < PacketReceiver::kHeaderLength) {
      walk.framing = PacketReceiver::Framing::kMalformed;
      break;
    }
    if (size - at < length) break;
    walk.packets.emplace_back(data + at, data + at + length);
    at += length;
  }
  return walk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t seed = data[0] | 1u;
  ++data;
  --size;
  Walk expected = WalkWhole(data, size);

  PacketReceiver receiver;
  Walk got;
  auto onPacket = [&](const uint8_t* packet, uint32_t length) {
    if (length < PacketReceiver::kHeaderLength || length > PacketReceiver::kMaxLength)
      __builtin_trap();
    got.packets.emplace_back(packet, packet + length);
    switch (session::PacketId(packet)) {
      case session::SCA_DCM_CONNECT:
        (void)session::ReadConnectAnswer(packet, length);
        break;
      case session::SCA_DCM_DOWNLOAD_STATE:
        (void)session::ReadDownloadStateAnswer(packet, length);
        break;
      default:
        break;
    }
    return true;
  };
  size_t at = 0;
  while (at < size && got.framing == PacketReceiver::Framing::kOk) {
    if (receiver.SpaceLength() == 0) __builtin_trap();  // a full buffer never drains
    seed = seed * 1103515245u + 12345u;
    size_t piece = 1 + (seed >> 16) % receiver.SpaceLength();
    piece = std::min(piece, size - at);
    std::memcpy(receiver.Space(), data + at, piece);
    at += piece;
    got.framing = receiver.Arrived(static_cast<uint32_t>(piece), onPacket);
  }
  if (got.framing != expected.framing || got.packets != expected.packets) __builtin_trap();
  return 0;
}
