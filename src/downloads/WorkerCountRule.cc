#include "downloads/WorkerCountRule.h"

#include <algorithm>

namespace {
// Percent of the settled throughput a try must reach to be kept.
constexpr uint64_t kUpQuiet = 125;
constexpr uint64_t kUpBusy = 150;
constexpr uint64_t kDownBusy = 90;
constexpr uint64_t kNearlyDouble = 175;
}  // namespace

WorkerCountRule::WorkerCountRule(uint32_t limit)
    : m_nLimit(std::max<uint32_t>(limit, 1)),
      m_nCount(std::min(kFirst, m_nLimit)),
      m_nSettled(m_nCount) {}

void WorkerCountRule::Try(uint32_t count, bool up) {
  m_nSettled = m_nCount;
  m_nCount = count;
  m_bUp = up;
  m_phase = Phase::kSettling;
}

void WorkerCountRule::Failed() {
  m_nCount = m_nSettled;
  m_phase = Phase::kSettling;
  m_nHold = m_nNextHold;
  m_nNextHold = std::min(m_nNextHold * 2, kLongestHold);
}

uint32_t WorkerCountRule::OnSample(uint64_t bytesPerSecond, bool busy) {
  // A sample without a byte tells nothing (a size probe, the disk, a
  // retry's wait).
  if (bytesPerSecond == 0) return m_nCount;
  switch (m_phase) {
    case Phase::kSettling:
      // After a try that failed the settled count settles again; after a
      // move the new count is measured next.
      m_phase = m_nCount == m_nSettled ? Phase::kMeasuring : Phase::kTrying;
      return m_nCount;
    case Phase::kTrying: {
      uint64_t bar = m_bUp ? (busy ? kUpBusy : kUpQuiet) : kDownBusy;
      if (bytesPerSecond * 100 >= m_nBase * bar) {
        // Kept: the next try follows at once, four times as many after a
        // doubling that almost doubled the bytes (each connection is
        // limited: the sooner all are there, the better).
        m_nStep = m_bUp && bytesPerSecond * 100 >= m_nBase * kNearlyDouble ? 4 : 2;
        m_nSettled = m_nCount;
        m_nBase = bytesPerSecond;
        m_nNextHold = kFirstHold;
        m_nHold = 0;
        m_phase = Phase::kMeasuring;
        if (m_bUp) {
          // Up while it helps, busy or not; a count reached so is held a
          // while before a busy machine tries fewer.
          if (m_nCount < m_nLimit) {
            Try(std::min(m_nCount * m_nStep, m_nLimit), true);
          } else {
            m_nHold = kFirstHold;
          }
          m_nStep = 2;
          return m_nCount;
        }
      } else {
        Failed();
        return m_nCount;
      }
      break;
    }
    case Phase::kMeasuring:
      // Half the newest sample: the level follows a host that changes
      // pace, and one odd sample moves it only halfway.
      m_nBase = m_nBase == 0 ? bytesPerSecond : (m_nBase + bytesPerSecond) / 2;
      break;
  }
  if (m_nHold > 0) {
    --m_nHold;
    return m_nCount;
  }
  if (busy && m_nCount > kFirst) {
    Try(std::max(m_nCount / 2, kFirst), false);
  } else if (m_nCount < m_nLimit) {
    Try(std::min(m_nCount * 2, m_nLimit), true);
  }
  return m_nCount;
}
