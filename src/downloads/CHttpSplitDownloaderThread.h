#pragma once
// One connection of a split download: a worker thread with its own HTTP
// client that asks its owner for assignments (a range of blocks of one
// file) and streams each range into the data file's writer at its final
// offsets, retrying a broken transfer from the first byte still missing
// after a back-off wait paced with the download's other workers
// (DownloadPacing). A failed write or a server that keeps answering with
// other bytes than the asked range ends the download instead. Against a
// server that ignores ranges one worker reads whole bodies, keeping the
// bytes of its range. The assignment is the worker's own value; the file's
// downloader learns of its progress only through the calls the worker
// makes. The worker of a pool serves many files one range at a time, over
// the one kept-alive connection; a range it has to give up does not end it.
// RequestStop and Stop come from the thread that owns the worker;
// Interrupt from any worker.

#include <atomic>
#include <cstdint>
#include <string>

#include "base/CBThread.h"
#include "downloads/CRangeFile.h"
#include "downloads/CRetryBackoff.h"
#include "downloads/DownloadPacing.h"
#include "downloads/_IFromHttpSplitDownloaderThread.h"
#include "downloads/_ISplitRangeSource.h"
#include "http/CIHttpSession.h"

class CHttpSplitDownloaderThread : public CBThread,
                                   public _IFromIHttpSession,
                                   private CRangeFile::FirstRunTaker {
 public:
  CHttpSplitDownloaderThread() = default;
  ~CHttpSplitDownloaderThread() override;

  // Stops the worker if it is in use, then starts it on the ranges of
  // `owner`, pacing its retries and its bandwidth with `pacing` (shared by
  // the pool's workers). A range given up leads to the next request.
  void Start(_ISplitRangeSource* owner, uint32_t index, DownloadPacing* pacing);
  // Drops the connection and clears the running flag; returns at once.
  void RequestStop();
  // As RequestStop, then waits for the thread and forgets the owner.
  void Stop();
  // From a worker of the same download: the range of the download `serial`
  // is to be given back, which the worker does at its next piece (its
  // connection is dropped when it holds that range). An interrupt that
  // comes before the worker holds the range is lost, and the downloader
  // then refuses the range instead.
  void Interrupt(uint64_t serial);

  uint32_t Index() const { return m_nIndex; }
  // The status of this worker's last answer (0 when none came); on its own
  // thread.
  int32_t LastHttpStatus() const { return m_clHttp.LastStatus(); }

  // _IFromIHttpSession
  void OnReceived(int32_t count) override;

 protected:
  void Run() override;

 private:
  // CRangeFile::FirstRunTaker: passed to the range's downloader.
  CRangeFile::Take TakeFirstRun(uint64_t offset, uint8_t* data, uint32_t length,
                                int& error) override;
  // Fetches the assignment's range; false when it was given up.
  bool Transfer();
  // Gives the range back, as `code` says, leaving the retry gate first.
  void GiveBack(SplitWorkerEvent code);
  void GiveUp(StopCause cause);
  // Accounts the bytes of the range that have reached the file.
  void ReportWritten();
  // After a failed attempt: waits as the back-off says. False when the
  // range is to be given up (refused, or the download is ending).
  bool PauseBeforeRetry();
  // Moves the range past bytes already in the file; false when the state
  // could not record them.
  bool PassPresent();
  // The range is to be given back: a stop or an interrupt.
  bool Abandoned() const { return !IsRunning() || m_nAbandon.load() == m_assignment.serial; }
  // Ends a wait for a retry or for bandwidth after a stop request.
  void WakeWaits();

  SplitAssignment m_assignment;
  std::atomic<uint64_t> m_nHeld{0};     // the serial of the download whose range is held
  std::atomic<uint64_t> m_nAbandon{0};  // the serial whose range is to be given back
  bool m_bStateFailed = false;          // the downloader could not record progress
  CIHttpSession m_clHttp;
  _ISplitRangeSource* m_pOwner = nullptr;
  CRangeFile* m_pFile = nullptr;  // the range's file handle while a transfer runs
  uint32_t m_dwReported = 0;      // when written bytes were last accounted
  DownloadPacing* m_pPacing = nullptr;
  CRetryBackoff m_backoff;
  uint32_t m_nIndex = 0;
};
