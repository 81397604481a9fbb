#include "downloads/CHttpSplitDownloaderThread.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>

#include "base/Trace.h"
#include "downloads/CRangeFile.h"
#include "downloads/SplitDownloadLayout.h"
#include "platform/clock.h"
#include "platform/system_error.h"

namespace {
constexpr uint32_t kStopPollMs = 100;
constexpr uint32_t kRangeWaitMs = 20;
// The longest a worker keeps bytes in the file unaccounted while it
// receives (the progress display ticks every 200 ms).
constexpr uint32_t kReportEveryMs = 100;
// Answers of the wrong range in a row before the server is given up on: a
// cache or proxy that mixes up ranges does not mend itself.
constexpr int kBadRangeTries = 3;

// A failure that asking again later may mend: the host is busy or down, or
// the connection broke.
bool IsPassingFailure(int32_t result, int32_t status) {
  if (result == kHttpBadStatus) return status == 408 || status == 429 || status >= 500;
  return result == kHttpConnectFailed || result == kHttpSendFailed || result == kHttpBodyFailed ||
         result == kHttpHeaderFailed || result == kHttpDropped;
}

// Before any byte of a file came, a failure that asking again cannot mend
// ends its download at once (kUnspecified: ask again): a refusal, a
// certificate refused, an answer the client cannot take.
StopCause FirstContactFailure(int32_t result, int32_t status) {
  if (IsPassingFailure(result, status)) return StopCause::kUnspecified;
  if (result == kHttpTlsFailed) return StopCause::kTlsFailed;
  return IsRefusalStatus(status) ? StopCause::kRefused : StopCause::kTransferFailed;
}

int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace

CHttpSplitDownloaderThread::~CHttpSplitDownloaderThread() {
  Stop();
  StopAndJoin();
}

void CHttpSplitDownloaderThread::Start(_ISplitRangeSource* owner, uint32_t index,
                                       DownloadPacing* pacing) {
  Stop();
  m_pOwner = owner;
  m_nIndex = index;
  m_pPacing = pacing;
  CBThread::Start(0, true);
}

void CHttpSplitDownloaderThread::RequestStop() {
  if (m_pOwner == nullptr) return;
  m_clHttp.Cancel();
  CBThread::RequestStop();
  WakeWaits();
}

void CHttpSplitDownloaderThread::WakeWaits() {
  m_pPacing->gate.Wake();
  m_pPacing->limiter.Wake();
}

void CHttpSplitDownloaderThread::Interrupt(uint64_t serial) {
  m_nAbandon.store(serial);
  // Only a transfer of that download is cut; another file's goes on.
  if (m_nHeld.load() == serial) m_clHttp.Cancel();
}

void CHttpSplitDownloaderThread::Stop() {
  if (m_pOwner == nullptr) return;
  CBThread::RequestStop();
  m_clHttp.Cancel();
  WakeWaits();
  // A request that began just after a cancel cleared the session's flag
  // again, and a server that sends nothing would hold it for its whole
  // time-out; cancelling until the thread has ended covers that race.
  while (!CBThread::Stop(kStopPollMs)) m_clHttp.Cancel();
  m_pOwner = nullptr;
  m_assignment = SplitAssignment();
}

void CHttpSplitDownloaderThread::OnReceived(int32_t count) {
  if (m_pOwner == nullptr || m_pFile == nullptr) return;
  // Only what has reached the file is accounted, whatever has arrived: a
  // block's worth at a time, or what there is every kReportEveryMs, so
  // that the file's workers meet on its lock once a block instead of once
  // a run (the rest is accounted when the transfer ends).
  uint32_t now = platform::TickCount();
  if (m_pFile->Written() >= splitlayout::kBlockSize || now - m_dwReported >= kReportEveryMs) {
    m_dwReported = now;
    ReportWritten();
  }
  // A stop that came between the running check and the start of a request
  // found no connection to drop; end the transfer at the next piece. A file
  // whose progress cannot be recorded takes nothing more of this transfer.
  // A whole body read for one range is cut off once the range is in.
  if (Abandoned() || m_bStateFailed || (m_assignment.wholeBody && m_pFile->AtEnd())) {
    m_clHttp.Cancel();
  }
  m_pPacing->lastByte.store(now, std::memory_order_relaxed);
  m_pPacing->active.OnBytes(now, count > 0 ? static_cast<uint32_t>(count) : 0);
  m_pPacing->gate.OnBytes(static_cast<int32_t>(m_nIndex));
  m_pPacing->limiter.Take(m_nIndex, static_cast<uint32_t>(count), [this] { return Abandoned(); });
}

void CHttpSplitDownloaderThread::ReportWritten() {
  uint32_t written = m_pFile->TakeWritten();
  if (written == 0) return;
  // Bytes that could not be written are no progress: the waits keep growing.
  m_backoff.OnBytes();
  m_assignment.first += written;
  if (!m_assignment.download->IFromHttpSplitDownloaderThread_OnReceive(this, written))
    m_bStateFailed = true;
}

void CHttpSplitDownloaderThread::Run() {
  uint64_t lastSerial = 0;
  while (IsRunning()) {
    m_assignment = SplitAssignment();
    RangeAnswer answer = m_pOwner->ISplitRangeSource_GetRange(this, m_assignment);
    if (answer == RangeAnswer::kRefused) break;
    if (answer == RangeAnswer::kLater) {
      platform::SleepMs(kRangeWaitMs);
      continue;
    }
    // The waits and refusals count within one file's download, as they
    // did when each file had workers of its own.
    if (m_assignment.serial != lastSerial) m_backoff = CRetryBackoff(m_pPacing->random);
    lastSerial = m_assignment.serial;
    m_nHeld.store(m_assignment.serial);
    // A range given up (a stop, or its file's failure) is only this
    // range's end: the next request tells whether the worker goes on.
    m_pPacing->active.RangeTaken();
    (void)Transfer();
    m_pPacing->active.RangeEnded();
    m_nHeld.store(0);
    // A small file this range completed may be waiting to be written and
    // named (and others' with it).
    m_pPacing->folderChanges.Run();
  }
}

void CHttpSplitDownloaderThread::GiveBack(SplitWorkerEvent code) {
  m_pPacing->gate.Leave(static_cast<int32_t>(m_nIndex));
  m_assignment.download->IFromHttpSplitDownloaderThread_OnMessage(this, code);
}

void CHttpSplitDownloaderThread::GiveUp(StopCause cause) {
  // The download gives up (the gate closes) before this worker stops
  // trying for the others, so that none of them takes over.
  m_assignment.download->IFromHttpSplitDownloaderThread_OnFailure(this, cause);
  m_pPacing->gate.Leave(static_cast<int32_t>(m_nIndex));
}

bool CHttpSplitDownloaderThread::Transfer() {
  SplitAssignment& job = m_assignment;
  m_bStateFailed = false;
  if (job.writer == nullptr || (!job.writer->IsOpen() && !job.inMemory)) {
    job.download->IFromHttpSplitDownloaderThread_OnMessage(this, EN_HSDT_CREATEFILE_FAIL);
    return false;
  }
  CRangeFile file(*job.writer);
  const uint64_t firstOfRange = job.first;
  int badRanges = 0;
  bool keepTrying = true;
  for (;;) {
    if (Abandoned() || !keepTrying) {
      GiveBack(EN_HSDT_GETFILE_THREAD_STOP);
      return false;
    }
    // A transfer that broke after its last byte has nothing left to ask
    // for; asking would give an open-ended range past the end.
    if (job.Received()) break;
    // An update's blocks already in place are passed over; a request ends
    // before the next of them.
    if (!PassPresent()) {
      GiveUp(StopCause::kWriteFailed);
      return false;
    }
    if (job.Received()) break;
    uint64_t first = job.first, last = job.last;
    if (job.present && !job.wholeBody) last = std::min(last, job.present->NextFrom(first) - 1);
    // A whole body starts at offset 0, whatever part of it is wanted.
    file.SetRange(first, last + 1, job.wholeBody ? 0 : first);
    if (job.inMemory) file.OfferFirstRunTo(this);
    m_pFile = &file;
    m_clHttp.SetExpectedTotal(static_cast<int64_t>(job.total));
    int32_t result = job.wholeBody
                         ? m_clHttp.GetFile(job.url, "", file, 0, 0, this, job.address)
                         : m_clHttp.GetFile(job.url, "", file, static_cast<int64_t>(first),
                                            static_cast<int64_t>(last), this, job.address);
    // What arrived before a failure is good data. A failed write ends the
    // body with kHttpWriteFailed, and WriteOut tells it as well.
    bool written = file.WriteOut();
    ReportWritten();
    m_pFile = nullptr;
    if (!written || m_bStateFailed) {
      // A full disk or a failing one does not mend by asking again; the
      // download ends with what is on disk recorded.
      Trace("CHttpSplitDownloaderThread write failed (%d) %s", file.Error(), job.url.c_str());
      GiveUp(StopCause::kWriteFailed);
      return false;
    }
    // A piece of an update's range is in: on to the next, unless nothing
    // of it came.
    if (result == 0 && job.present && !job.wholeBody && !job.Received() && job.first > last)
      continue;
    if (result == 0 || (job.wholeBody && job.Received())) break;
    if (result == kHttpWrongTotal) {
      // As a size probe that disagrees: the host has another file.
      Trace("%d = m_clHttp.GetFile(%s), the file on the server has another size than %" PRIu64,
            result, job.url.c_str(), job.total);
      GiveUp(StopCause::kRefused);
      return false;
    }
    if (result == kHttpRangeIgnored) {
      GiveBack(EN_HSDT_RANGE_IGNORED);
      return true;
    }
    badRanges = result == kHttpBadRange ? badRanges + 1 : 0;
    if (badRanges >= kBadRangeTries) {
      Trace("%d = m_clHttp.GetFile(%s), the server keeps answering other bytes", result,
            job.url.c_str());
      GiveUp(StopCause::kTransferFailed);
      return false;
    }
    StopCause fatal = StopCause::kUnspecified;
    if (job.firstContact && job.first == firstOfRange && result != kHttpBadRange && !Abandoned())
      fatal = FirstContactFailure(result, m_clHttp.LastStatus());
    if (fatal != StopCause::kUnspecified) {
      Trace("%d = m_clHttp.GetFile(%s), status %d before any byte: given up", result,
            job.url.c_str(), m_clHttp.LastStatus());
      GiveUp(fatal);
      return false;
    }
    if (!Abandoned()) {
      Trace("%d = m_clHttp.GetFile(%s), %u = GetLastError()", result, job.url.c_str(),
            static_cast<unsigned>(platform::LastSystemError()));
      keepTrying = PauseBeforeRetry();
      if (!keepTrying && m_backoff.Refused()) {
        GiveUp(StopCause::kRefused);
        return false;
      }
    }
  }
  GiveBack(EN_HSDT_GETFILE_DONE);
  return true;
}

CRangeFile::Take CHttpSplitDownloaderThread::TakeFirstRun(uint64_t offset, uint8_t* data,
                                                          uint32_t length, int& error) {
  CRangeFile::Take take = m_assignment.download->IFromHttpSplitDownloaderThread_TakeFirstRun(
      this, offset, data, length, error);
  if (take == CRangeFile::Take::kTaken) {
    // Accounted by the downloader as written.
    m_backoff.OnBytes();
    m_assignment.first += length;
  }
  return take;
}

bool CHttpSplitDownloaderThread::PassPresent() {
  SplitAssignment& job = m_assignment;
  if (!job.present || job.wholeBody || job.Received()) return true;
  uint64_t run = std::min(job.present->RunFrom(job.first), job.last - job.first + 1);
  if (run == 0) return true;
  job.first += run;
  return job.download->IFromHttpSplitDownloaderThread_OnPresent(this, run);
}

bool CHttpSplitDownloaderThread::PauseBeforeRetry() {
  uint64_t mark = m_pPacing->gate.Progress();
  uint32_t waitMs =
      m_backoff.OnFailure(m_clHttp.LastStatus(), m_clHttp.LastRetryAfter(), UnixSeconds());
  if (m_backoff.Refused()) {
    Trace("CHttpSplitDownloaderThread refused %d", m_clHttp.LastStatus());
    return false;
  }
  return m_pPacing->gate.WaitToRetry(static_cast<int32_t>(m_nIndex), waitMs, mark,
                                     [this] { return Abandoned(); });
}
