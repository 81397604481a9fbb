#pragma once
// The messages of the session link: ids, lengths and the field offsets of
// their bodies. Every integer is little-endian; texts are zero-terminated in
// fixed fields. Plain functions that build and read packets.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace session {

inline constexpr uint16_t CSR_DCM_CONNECT = 33;
inline constexpr uint16_t SCA_DCM_CONNECT = 34;
inline constexpr uint16_t CSR_DCM_DOWNLOAD_STATE = 65;
inline constexpr uint16_t SCA_DCM_DOWNLOAD_STATE = 66;

inline constexpr uint32_t kConnectLength = 284;
inline constexpr uint32_t kConnectAnswerLength = 8;
inline constexpr uint32_t kDownloadStateLength = 8;
inline constexpr uint32_t kDownloadStateAnswerLength = 12;

inline constexpr uint32_t kMidOffset = 4;
inline constexpr uint32_t kSidOffset = 136;
inline constexpr uint32_t kGidOffset = 268;
inline constexpr uint32_t kAddressOffset = 276;
inline constexpr uint32_t kAddressGivenOffset = 280;
inline constexpr uint32_t kIdFieldLength = 132;  // MID and SID, terminator included
inline constexpr uint32_t kGidFieldLength = 8;

uint16_t ReadU16(const uint8_t* bytes);
uint32_t ReadU32(const uint8_t* bytes);
void WriteU16(uint8_t* bytes, uint16_t value);
void WriteU32(uint8_t* bytes, uint32_t value);

// The message id of a packet of at least four bytes.
inline uint16_t PacketId(const uint8_t* packet) {
  return ReadU16(packet + 2);
}

// CSR_DCM_CONNECT, length field included. Texts longer than their field
// are cut so that the terminating zero always fits. `serverAddress` is the
// IPv4 address as it lies in memory in network byte order (first octet in
// the lowest byte); it goes out in that byte order.
std::vector<uint8_t> BuildConnect(const std::string& mid, const std::string& sid,
                                  const std::string& gid, uint32_t serverAddress,
                                  bool addressGiven);
std::vector<uint8_t> BuildDownloadState(uint32_t speed);

struct ConnectAnswer {
  uint32_t status;
};
struct DownloadStateAnswer {
  uint32_t status;
  uint32_t gameId;
};
// Nothing for a packet shorter than its message: its fields are missing.
std::optional<ConnectAnswer> ReadConnectAnswer(const uint8_t* packet, uint32_t length);
std::optional<DownloadStateAnswer> ReadDownloadStateAnswer(const uint8_t* packet, uint32_t length);

}  // namespace session
