/*
 * Turns a stream of pieces into positioned writes. Write drops the bytes before the range, cuts
 * off those past its end and gathers the rest in m_run; Flush puts the run at m_nRunStart, moves
 * that offset on and credits m_nWritten, which TakeWritten drains. SetRange has to come first, and
 * it discards a run that is still gathered.
 */
#include "downloads/CRangeFile.h"

#include <cerrno>

#include "platform/clock.h"

bool CRangeFile::SetRange(uint64_t first, uint64_t end) {
  return SetRange(first, end, first);
}

bool CRangeFile::SetRange(uint64_t first, uint64_t end, uint64_t bodyStart) {
  m_run.clear();
  m_nRunStart = first;
  m_nEnd = end;
  // Resuming at 1000 in a body that starts at 0 gives a skip of 1000, which Write may use up over
  // several pieces.
  m_nSkip = bodyStart < first ? first - bodyStart : 0;
  m_nWritten = 0;
  m_bFailed = 0;
  m_nError = 0;
  return IsOpen();
}

uint32_t CRangeFile::Write(const void* buffer, uint32_t length) {
  if (m_bFailed != 0) return kStreamError;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint32_t skip = m_nSkip < length ? static_cast<uint32_t>(m_nSkip) : length;
  m_nSkip -= skip;
  bytes += skip;
  uint64_t position = m_nRunStart + m_run.size();
  uint64_t room = position < m_nEnd ? m_nEnd - position : 0;
  uint32_t rest = length - skip;
  uint32_t take = rest < room ? rest : static_cast<uint32_t>(room);
  if (m_run.capacity() < kRunSize) m_run.reserve(kRunSize);
  if (m_run.empty() && take > 0) m_dwRunBorn = platform::TickCount();
  while (take > 0) {
    uint32_t fit = kRunSize - static_cast<uint32_t>(m_run.size());
    uint32_t now = take < fit ? take : fit;
    m_run.insert(m_run.end(), bytes, bytes + now);
    bytes += now;
    take -= now;
    if (m_run.size() == kRunSize) {
      if (!Flush()) return kStreamError;
      if (take > 0) m_dwRunBorn = platform::TickCount();
    }
  }
  // A run that reached the range's end has nothing more to wait for.
  bool due =
      m_nRunStart + m_run.size() >= m_nEnd || platform::TickCount() - m_dwRunBorn >= kRunAgeMs;
  // The age is looked at only when a piece arrives, so the last bytes of a stream that ends early
  // stay gathered until Flush is called.
  if (!m_run.empty() && due && !Flush()) return kStreamError;
  return length;  // what lies beyond the range is dropped, not failed
}

bool CRangeFile::Flush() {
  if (m_bFailed != 0) return false;
  if (!m_run.empty() && !WriteAt(m_nRunStart, m_run.data(), static_cast<uint32_t>(m_run.size()))) {
    m_bFailed = 1;
    m_nError = errno;
  } else {
    m_nWritten += static_cast<uint32_t>(m_run.size());
    m_nRunStart += m_run.size();
  }
  // Emptied after a failure too: the lost bytes are neither retried nor counted.
  m_run.clear();
  return m_bFailed == 0;
}

uint32_t CRangeFile::TakeWritten() {
  uint32_t written = m_nWritten;
  m_nWritten = 0;
  return written;
}
