#pragma once
// One connection of a split download: a worker thread with its own HTTP
// client that asks its downloader for ranges of blocks and streams each
// range into the data file's writer at its final offsets, retrying a broken
// transfer from the first byte still missing after a back-off wait paced
// with the download's other workers (DownloadPacing). A failed write or a
// server that keeps answering with other bytes than the asked range ends
// the download instead. Against a server that ignores ranges one worker
// reads whole bodies, keeping the bytes of its range. Its range and
// target are touched only by its own thread (under the downloader's lock);
// RequestStop and Stop come from the thread that owns the downloader.

#include <cstdint>
#include <string>

#include "base/CBThread.h"
#include "downloads/CRangeFile.h"
#include "downloads/CRetryBackoff.h"
#include "downloads/CSplitRange.h"
#include "downloads/DownloadPacing.h"
#include "downloads/_IFromHttpSplitDownloaderThread.h"
#include "http/CIHttpSession.h"

class CHttpSplitDownloaderThread : public CBThread, public _IFromIHttpSession {
 public:
  CHttpSplitDownloaderThread() = default;
  ~CHttpSplitDownloaderThread() override;

  // Stops the worker if it is in use, then starts it for `owner`, pacing
  // its retries and its bandwidth with `pacing` (shared by the download).
  void Start(_IFromHttpSplitDownloaderThread* owner, uint32_t index, DownloadPacing* pacing);
  // Drops the connection and clears the running flag; returns at once.
  void RequestStop();
  // As RequestStop, then waits for the thread and forgets the owner.
  void Stop();
  // As RequestStop, from another worker of the same download, which may run
  // while this one is still being started: a stop that comes too early is
  // lost, and the downloader then refuses this worker's range instead.
  void Interrupt();

  // For the downloader, under its lock.
  CSplitRange& Range() { return m_range; }
  CIHttpSession& Http() { return m_clHttp; }
  // `writer` writes the data file; `wholeBody`: ask without a Range header
  // and skip to the range's start.
  void SetTarget(CFileWriter* writer, const std::string& url, uint32_t address,
                 bool wholeBody = false);
  uint32_t Index() const { return m_nIndex; }

  // _IFromIHttpSession
  void OnReceived(int32_t count) override;

 protected:
  void Run() override;

 private:
  // Fetches the current range; false when the worker must end.
  bool Transfer();
  // Accounts the bytes of the current range that have reached the file.
  void ReportWritten();
  // After a failed attempt: waits as the back-off says. False when the
  // range is to be given up (refused, or the download is ending).
  bool PauseBeforeRetry();
  // Ends a wait for a retry or for bandwidth after a stop request.
  void WakeWaits();

  CFileWriter* m_pWriter = nullptr;
  std::string m_strUrl;
  uint32_t m_nAddress = 0;
  bool m_bWholeBody = false;
  CSplitRange m_range;
  CIHttpSession m_clHttp;
  _IFromHttpSplitDownloaderThread* m_pOwner = nullptr;
  CRangeFile* m_pFile = nullptr;  // the range's file handle while a transfer runs
  DownloadPacing* m_pPacing = nullptr;
  CRetryBackoff m_backoff;
  uint32_t m_nIndex = 0;
};
