#pragma once
// Sizes and offsets of a partial-download file: the data at its final
// offsets, a zero gap up to a 4096 boundary M, then an 8 KiB state area
// holding the 520-byte header at M and the done-block bitmap at M + 4096.
// All values little-endian, all offsets 64-bit.

#include <cstdint>

#include "base/WorkerLimit.h"

namespace splitlayout {

inline constexpr uint64_t kBlockSize = 1048576;
inline constexpr uint64_t kAlignment = 4096;
inline constexpr uint64_t kStateAreaSize = 8192;
inline constexpr uint64_t kBitmapOffset = 4096;  // from M
inline constexpr uint32_t kBitmapArea = 4096;
inline constexpr uint32_t kMaxBlocks = kBitmapArea * 8;  // 32768 blocks: 32 GiB

// The header: tag, size, partial-block table.
inline constexpr uint32_t kTagSize = 256;
inline constexpr uint32_t kMaxTagLength = kTagSize - 1;
inline constexpr uint32_t kSizeOffset = 256;
inline constexpr uint32_t kTableOffset = 264;
inline constexpr uint32_t kTableEntries = 32;
inline constexpr uint32_t kHeaderSize = kTableOffset + kTableEntries * 8;  // 520

inline uint64_t BlockCount(uint64_t size) {
  return (size + kBlockSize - 1) / kBlockSize;
}
inline uint64_t StateOffset(uint64_t size) {
  return (size + kAlignment - 1) / kAlignment * kAlignment;
}
inline uint64_t FileSize(uint64_t size) {
  return StateOffset(size) + kStateAreaSize;
}

inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint64_t GetU64(const uint8_t* p) {
  return static_cast<uint64_t>(GetU32(p)) | static_cast<uint64_t>(GetU32(p + 4)) << 32;
}
inline void PutU64(uint8_t* p, uint64_t v) {
  PutU32(p, static_cast<uint32_t>(v));
  PutU32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Bytes present: whole done blocks, the short last block counted at its
// length, plus `partialBytes` of partly written blocks.
uint64_t DoneBytes(uint64_t size, uint32_t doneBlocks, bool lastBlockDone, uint64_t partialBytes);

}  // namespace splitlayout
