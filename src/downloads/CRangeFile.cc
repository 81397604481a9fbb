#include "downloads/CRangeFile.h"

#include <algorithm>

#include "platform/clock.h"

CRangeFile::~CRangeFile() {
  // A transfer that ended without WriteOut still writes what it received.
  WriteOut();  // the result went to no one: nothing of it is counted
}

void CRangeFile::SetRange(uint64_t first, uint64_t end) {
  SetRange(first, end, first);
}

void CRangeFile::SetRange(uint64_t first, uint64_t end, uint64_t bodyStart) {
  m_nRunStart = first;
  m_pTaker = nullptr;
  m_nFill = 0;
  m_nEnd = end;
  m_nSkip = bodyStart < first ? first - bodyStart : 0;
  m_client.written.store(0);
  m_client.error = 0;
  m_client.failed.store(false);
}

uint8_t* CRangeFile::Lend(uint32_t& length) {
  uint64_t room = Position() < m_nEnd ? m_nEnd - Position() : 0;
  m_bDropLent = m_nSkip > 0 || room == 0 || Failed();
  if (m_bDropLent) {
    if (!m_pDrop) m_pDrop.reset(new uint8_t[kDropSize]);
    uint64_t most = m_nSkip > 0 ? m_nSkip : kDropSize;
    length = static_cast<uint32_t>(std::min<uint64_t>({length, most, kDropSize}));
    return m_pDrop.get();
  }
  if (m_pRun == nullptr) m_pRun = m_writer.TakeBuffer();
  length = static_cast<uint32_t>(std::min<uint64_t>({length, kRunSize - m_nFill, room}));
  return m_pRun + m_nFill;
}

bool CRangeFile::Commit(uint32_t count) {
  if (Failed()) return false;
  if (m_bDropLent) {
    m_nSkip -= std::min<uint64_t>(m_nSkip, count);
    return true;  // what lies beyond the range is dropped, not failed
  }
  if (count == 0) return true;
  if (m_nFill == 0) m_dwRunBorn = platform::TickCount();
  m_nFill += count;
  // A run that reached the range's end has nothing more to wait for.
  if (m_nFill == kRunSize || Position() >= m_nEnd ||
      platform::TickCount() - m_dwRunBorn >= kRunAgeMs) {
    HandOver();
  }
  return true;
}

void CRangeFile::HandOver() {
  if (m_pRun == nullptr) return;
  if (m_nFill == 0 || Failed()) {
    m_writer.GiveBack(m_pRun);
  } else if (!Offered()) {
    m_writer.Submit(m_client, m_nRunStart, m_pRun, m_nFill);
    m_nRunStart += m_nFill;
  }
  m_pRun = nullptr;
  m_nFill = 0;
}

bool CRangeFile::Offered() {
  FirstRunTaker* taker = m_pTaker;
  if (taker == nullptr) return false;
  m_pTaker = nullptr;  // only the first run
  int error = 0;
  switch (taker->TakeFirstRun(m_nRunStart, m_pRun, m_nFill, error)) {
    case Take::kTaken:
      m_nRunStart += m_nFill;
      return true;
    case Take::kWriter:
      return false;
    case Take::kFailed:
      break;
  }
  // As a failed write: nothing more of the range is taken.
  m_client.error = error;
  m_client.failed.store(true, std::memory_order_release);
  m_writer.GiveBack(m_pRun);
  return true;
}

bool CRangeFile::WriteOut() {
  HandOver();
  m_writer.WaitFor(m_client);
  return !Failed();
}

int CRangeFile::Error() const {
  return Failed() ? m_client.error : 0;
}
