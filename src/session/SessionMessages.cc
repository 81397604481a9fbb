/*
 * Packets are built in a zero-filled vector of the message's fixed length: the length and id
 * first, then the body fields at their offsets. Answers are read the other way, after a length
 * check that keeps the reads inside the packet. Values are put together byte by byte, so neither
 * the host's byte order nor the alignment of the buffer matters.
 */
#include "session/SessionMessages.h"

#include <algorithm>
#include <cstring>

namespace session {

uint16_t ReadU16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t ReadU32(const uint8_t* bytes) {
  // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more
  // would not fit when shifted by 24.
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void WriteU16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

void WriteU32(uint8_t* bytes, uint32_t value) {
  // Lowest byte first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

// Writes no terminator itself: the field must already be zeroed and at least one byte long. An
// 8-byte field takes at most 7 bytes of text, and the last stays zero.
void CopyText(uint8_t* field, uint32_t fieldLength, const std::string& text) {
  size_t length = std::min<size_t>(text.size(), fieldLength - 1);
  // A text may hold a zero of its own: the field ends there as well.
  length = std::min(length, std::strlen(text.c_str()));
  std::memcpy(field, text.data(), length);
}

}  // namespace

std::vector<uint8_t> BuildConnect(const std::string& mid, const std::string& sid,
                                  const std::string& gid, uint32_t serverAddress,
                                  bool addressGiven) {
  // The zero fill supplies the texts' terminators and the last three bytes, 281 to 283, which
  // nothing below writes.
  std::vector<uint8_t> packet(kConnectLength, 0);
  WriteU16(packet.data(), static_cast<uint16_t>(kConnectLength));
  WriteU16(packet.data() + 2, CSR_DCM_CONNECT);
  CopyText(packet.data() + kMidOffset, kIdFieldLength, mid);
  CopyText(packet.data() + kSidOffset, kIdFieldLength, sid);
  CopyText(packet.data() + kGidOffset, kGidFieldLength, gid);
  WriteU32(packet.data() + kAddressOffset, serverAddress);
  packet[kAddressGivenOffset] = addressGiven ? 1 : 0;
  return packet;
}

std::vector<uint8_t> BuildDownloadState(uint32_t speed) {
  std::vector<uint8_t> packet(kDownloadStateLength, 0);
  WriteU16(packet.data(), static_cast<uint16_t>(kDownloadStateLength));
  WriteU16(packet.data() + 2, CSR_DCM_DOWNLOAD_STATE);
  WriteU32(packet.data() + 4, speed);
  return packet;
}

std::optional<ConnectAnswer> ReadConnectAnswer(const uint8_t* packet, uint32_t length) {
  // A longer packet is accepted and its extra bytes are ignored.
  if (length < kConnectAnswerLength) return std::nullopt;
  return ConnectAnswer{ReadU32(packet + 4)};
}

std::optional<DownloadStateAnswer> ReadDownloadStateAnswer(const uint8_t* packet, uint32_t length) {
  if (length < kDownloadStateAnswerLength) return std::nullopt;
  return DownloadStateAnswer{ReadU32(packet + 4), ReadU32(packet + 8)};
}

}  // namespace session
