#pragma once
// One bit per 1 MiB block of a download, with the number of bits still
// clear. The words are the exact little-endian image of the done-block
// bitmap stored in a partial-download file. Not thread-safe: its owner
// serialises access.

#include <cstdint>
#include <vector>

class CBlockBitmap {
 public:
  // All `bits` bits clear.
  void Init(uint32_t bits);
  void Clear() { Init(0); }

  bool Test(uint32_t bit) const;
  // Sets a bit once; a bit that is set already, or one beyond the count,
  // changes nothing, so the clear count never goes wrong.
  void Set(uint32_t bit);
  // Lowest clear bit, or kNone.
  uint32_t FindClear() const;

  uint32_t ClearCount() const { return m_nClear; }
  uint32_t SetCount() const { return m_nBits - m_nClear; }

  // Stored form: ceil(bits / 32) little-endian 32-bit words.
  uint32_t ByteSize() const { return static_cast<uint32_t>(m_words.size() * 4); }
  std::vector<uint8_t> ToBytes() const;
  // Takes `bits` bits from the stored form (which holds at least ByteSize
  // bytes for that count); bits beyond the count are dropped.
  void FromBytes(const uint8_t* bytes, uint32_t bits);

  static constexpr uint32_t kNone = 0xFFFFFFFFu;

 private:
  void Recount();

  uint32_t m_nClear = 0;
  uint32_t m_nBits = 0;
  std::vector<uint32_t> m_words;
};
