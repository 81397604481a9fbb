/*
 * Keeps one bit per block in 32-bit words, lowest bit first, with a running count of clear bits.
 * Unused bits of the last word stay zero, which the count relies on.
 */
#include "downloads/CBlockBitmap.h"

#include <bit>
#include <cstddef>

void CBlockBitmap::Init(uint32_t bits) {
  m_nBits = bits;
  m_nClear = bits;
  // Widened first, as adding 31 could wrap in 32 bits.
  m_words.assign((static_cast<uint64_t>(bits) + 31) / 32, 0);
}

bool CBlockBitmap::Test(uint32_t bit) const {
  return bit < m_nBits && (m_words[bit / 32] >> (bit % 32) & 1u) != 0;
}

void CBlockBitmap::Set(uint32_t bit) {
  // Setting a bit twice must not lower the count twice.
  if (bit >= m_nBits || Test(bit)) return;
  m_words[bit / 32] |= 1u << (bit % 32);
  --m_nClear;
}

uint32_t CBlockBitmap::FindClear() const {
  for (size_t w = 0; w < m_words.size(); ++w) {
    if (m_words[w] == 0xFFFFFFFFu) continue;
    uint32_t bit =
        static_cast<uint32_t>(w * 32) + static_cast<uint32_t>(std::countr_one(m_words[w]));
    // The clear bit may lie past the end: with 40 bits all set, the second word yields 32 + 8 =
    // 40.
    return bit < m_nBits ? bit : kNone;
  }
  return kNone;
}

std::vector<uint8_t> CBlockBitmap::ToBytes() const {
  std::vector<uint8_t> bytes(m_words.size() * 4);
  for (size_t w = 0; w < m_words.size(); ++w) {
    for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<uint8_t>(m_words[w] >> (8 * b));
  }
  return bytes;
}

// `bytes` must hold four bytes for each started word: 33 bits take 8.
void CBlockBitmap::FromBytes(const uint8_t* bytes, uint32_t bits) {
  Init(bits);
  for (size_t w = 0; w < m_words.size(); ++w) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) word |= static_cast<uint32_t>(bytes[w * 4 + b]) << (8 * b);
    m_words[w] = word;
  }
  // Stray bits past the end would be counted as set blocks.
  if (bits % 32 != 0 && !m_words.empty()) m_words.back() &= (1u << (bits % 32)) - 1;
  Recount();
}

void CBlockBitmap::Recount() {
  uint32_t set = 0;
  for (uint32_t word : m_words) set += static_cast<uint32_t>(std::popcount(word));
  m_nClear = m_nBits - set;
}
