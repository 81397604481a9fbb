/*
 * Runs workers in a fixed array whose first m_nCount entries are in use. Start sets that count and
 * the other methods loop up to it, so after StopAll they do nothing until the next Start.
 */
#include "downloads/CSplitWorkerSet.h"

void CSplitWorkerSet::Start(_ISplitRangeSource* owner, uint32_t count, DownloadPacing* pacing) {
  m_nCount = count > kMaxWorkers ? kMaxWorkers : count;
  for (uint32_t i = 0; i < m_nCount; ++i) m_workers[i].Start(owner, i, pacing);
}

void CSplitWorkerSet::RequestStopAll() {
  for (uint32_t i = 0; i < m_nCount; ++i) m_workers[i].RequestStop();
}

void CSplitWorkerSet::StopAll() {
  for (uint32_t i = 0; i < m_nCount; ++i) m_workers[i].Stop();
  m_nCount = 0;
}

void CSplitWorkerSet::Interrupt(uint64_t serial, const CHttpSplitDownloaderThread* except) {
  for (uint32_t i = 0; i < m_nCount; ++i) {
    if (&m_workers[i] != except) m_workers[i].Interrupt(serial);
  }
}
