#include "downloads/CRangeFile.h"

bool CRangeFile::SetRange(uint64_t first, uint64_t end) {
  m_nPosition = first;
  m_nEnd = end;
  return IsOpen();
}

uint32_t CRangeFile::Write(const void* buffer, uint32_t length) {
  uint64_t room = m_nPosition < m_nEnd ? m_nEnd - m_nPosition : 0;
  uint32_t take = length < room ? length : static_cast<uint32_t>(room);
  if (take > 0 && !WriteAt(m_nPosition, buffer, take)) return kStreamError;
  m_nPosition += take;
  return length;  // what lies beyond the range is dropped, not failed
}
