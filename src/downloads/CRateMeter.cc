#include "downloads/CRateMeter.h"

#include <cstdint>
#include <limits>

void CRateMeter::Reset(uint32_t windowMs) {
  m_samples.clear();
  m_dwWindow = windowMs;
}

void CRateMeter::AddSample(uint32_t time, uint64_t bytes) {
  m_samples.push_back({time, bytes});
  while (m_samples.size() >= 2 && time - m_samples.front().time > m_dwWindow) {
    m_samples.pop_front();
  }
}

int32_t CRateMeter::Rate() const {
  if (m_samples.size() < 2) return 0;
  const Sample& oldest = m_samples.front();
  const Sample& newest = m_samples.back();
  uint32_t elapsed = newest.time - oldest.time;
  if (elapsed == 0 || newest.bytes < oldest.bytes) return 0;
  uint64_t difference = newest.bytes - oldest.bytes;
  // Past 2^54 bytes the product would overflow; no real download gets there,
  // but the speed must not turn into garbage if a count ever does.
  if (difference > std::numeric_limits<uint64_t>::max() / 1000)
    return std::numeric_limits<int32_t>::max();
  uint64_t rate = difference * 1000 / elapsed;
  if (rate > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(rate);
}
