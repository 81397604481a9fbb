#pragma once
// The worker threads that serve split downloads: up to 32, each with its
// own kept-alive connection. A pool lends its set to every file it
// downloads, so that a failing file can make the workers that hold its
// ranges give them back.
//
// Threads: Start, RequestStopAll and StopAll on the owner's thread;
// Interrupt from any worker, under the interrupted download's lock.

#include <array>
#include <cstdint>

#include "base/WorkerLimit.h"
#include "downloads/CHttpSplitDownloaderThread.h"

class CSplitWorkerSet {
 public:
  // Starts `count` workers (1 to 32) for `owner`.
  void Start(_ISplitRangeSource* owner, uint32_t count, DownloadPacing* pacing);
  // All stop requests first, then the waits, so that the workers wind down
  // in parallel.
  void RequestStopAll();
  void StopAll();
  // Every worker but `except` (may be null) gives back its range of the
  // download `serial`.
  void Interrupt(uint64_t serial, const CHttpSplitDownloaderThread* except);
  uint32_t Count() const { return m_nCount; }

 private:
  std::array<CHttpSplitDownloaderThread, kMaxWorkers> m_workers;
  uint32_t m_nCount = 0;
};
