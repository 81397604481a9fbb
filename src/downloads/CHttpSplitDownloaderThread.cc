#include "downloads/CHttpSplitDownloaderThread.h"

#include <cerrno>
#include <chrono>

#include "base/Trace.h"
#include "downloads/CRangeFile.h"
#include "downloads/CSplitDownloadInfo.h"
#include "platform/clock.h"

namespace {
constexpr uint32_t kStopPollMs = 100;
constexpr uint32_t kRangeWaitMs = 20;
// Answers of the wrong range in a row before the server is given up on: a
// cache or proxy that mixes up ranges does not mend itself.
constexpr int kBadRangeTries = 3;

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

void CHttpSplitDownloaderThread::Start(_IFromHttpSplitDownloaderThread* owner, uint32_t index,
                                       DownloadPacing* pacing) {
  Stop();
  m_pOwner = owner;
  m_nIndex = index;
  m_pPacing = pacing;
  m_backoff = CRetryBackoff(pacing->random);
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

void CHttpSplitDownloaderThread::Interrupt() {
  m_clHttp.Cancel();
  CBThread::RequestStop();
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
  m_nAddress = 0;
}

void CHttpSplitDownloaderThread::SetTarget(CFileWriter* writer, const std::string& url,
                                           uint32_t address, bool wholeBody) {
  m_pWriter = writer;
  m_strUrl = url;
  m_nAddress = address;
  m_bWholeBody = wholeBody;
}

void CHttpSplitDownloaderThread::OnReceived(int32_t count) {
  if (m_pOwner == nullptr || m_pFile == nullptr) return;
  // Only what has reached the file is accounted, whatever has arrived.
  ReportWritten();
  // A stop that came between the running check and the start of a request
  // found no connection to drop; end the transfer at the next piece. A
  // whole body read for one range is cut off once the range is in.
  if (!IsRunning() || (m_bWholeBody && m_pFile->AtEnd())) m_clHttp.Cancel();
  m_pPacing->lastByte.store(platform::TickCount(), std::memory_order_relaxed);
  m_pPacing->gate.OnBytes(static_cast<int32_t>(m_nIndex));
  m_pPacing->limiter.Take(m_nIndex, static_cast<uint32_t>(count), [this] { return !IsRunning(); });
}

void CHttpSplitDownloaderThread::ReportWritten() {
  uint32_t written = m_pFile->TakeWritten();
  if (written == 0) return;
  // Bytes that could not be written are no progress: the waits keep growing.
  m_backoff.OnBytes();
  m_pOwner->IFromHttpSplitDownloaderThread_OnReceive(this, written);
}

void CHttpSplitDownloaderThread::Run() {
  m_pOwner->IFromHttpSplitDownloaderThread_OnMessage(this, EN_HSDT_THREAD_START);
  while (IsRunning()) {
    RangeAnswer answer = m_pOwner->IFromHttpSplitDownloaderThread_GetRange(this);
    if (answer == RangeAnswer::kRefused) break;
    if (answer == RangeAnswer::kLater) {
      platform::SleepMs(kRangeWaitMs);
      continue;
    }
    if (!Transfer()) break;
  }
  m_pOwner->IFromHttpSplitDownloaderThread_OnMessage(this, EN_HSDT_THREAD_END);
}

bool CHttpSplitDownloaderThread::Transfer() {
  if (m_pWriter == nullptr || !m_pWriter->IsOpen()) {
    m_pOwner->IFromHttpSplitDownloaderThread_OnMessage(this, EN_HSDT_CREATEFILE_FAIL);
    return false;
  }
  CRangeFile file(*m_pWriter);
  int badRanges = 0;
  bool keepTrying = true;
  for (;;) {
    if (!IsRunning() || !keepTrying) {
      m_pPacing->gate.Leave(static_cast<int32_t>(m_nIndex));
      m_pOwner->IFromHttpSplitDownloaderThread_OnMessage(this, EN_HSDT_GETFILE_THREAD_STOP);
      return false;
    }
    // A transfer that broke after its last byte has nothing left to ask
    // for; asking would give an open-ended range past the end.
    if (CSplitDownloadInfo::IsRangeReceived(m_range)) break;
    uint64_t first, last;
    CSplitDownloadInfo::RangeToBytes(m_range, first, last);
    // A whole body starts at offset 0, whatever part of it is wanted.
    file.SetRange(first, last + 1, m_bWholeBody ? 0 : first);
    m_pFile = &file;
    int32_t result = m_bWholeBody
                         ? m_clHttp.GetFile(m_strUrl, "", file, 0, 0, this, m_nAddress)
                         : m_clHttp.GetFile(m_strUrl, "", file, static_cast<int64_t>(first),
                                            static_cast<int64_t>(last), this, m_nAddress);
    // What arrived before a failure is good data. A failed write ends the
    // body with kHttpWriteFailed, and WriteOut tells it as well.
    bool written = file.WriteOut();
    ReportWritten();
    m_pFile = nullptr;
    if (!written) {
      // A full disk or a failing one does not mend by asking again; the
      // download ends with what is on disk recorded.
      Trace("CHttpSplitDownloaderThread write failed (%d) %s", file.Error(), m_strUrl.c_str());
      m_pOwner->IFromHttpSplitDownloaderThread_OnFailure(this, StopCause::kWriteFailed);
      m_pPacing->gate.Leave(static_cast<int32_t>(m_nIndex));
      return false;
    }
    if (result == 0 || (m_bWholeBody && CSplitDownloadInfo::IsRangeReceived(m_range))) break;
    if (result == kHttpRangeIgnored) {
      m_pPacing->gate.Leave(static_cast<int32_t>(m_nIndex));
      m_pOwner->IFromHttpSplitDownloaderThread_OnMessage(this, EN_HSDT_RANGE_IGNORED);
      return true;
    }
    badRanges = result == kHttpBadRange ? badRanges + 1 : 0;
    if (badRanges >= kBadRangeTries) {
      Trace("%d = m_clHttp.GetFile(%s), the server keeps answering other bytes", result,
            m_strUrl.c_str());
      m_pOwner->IFromHttpSplitDownloaderThread_OnFailure(this, StopCause::kTransferFailed);
      m_pPacing->gate.Leave(static_cast<int32_t>(m_nIndex));
      return false;
    }
    if (IsRunning()) {
      Trace("%d = m_clHttp.GetFile(%s), %u = GetLastError()", result, m_strUrl.c_str(),
            static_cast<unsigned>(errno));
      keepTrying = PauseBeforeRetry();
      if (!keepTrying && m_backoff.Refused()) {
        // The download gives up (the gate closes) before this worker stops
        // trying for the others, so that none of them takes over.
        m_pOwner->IFromHttpSplitDownloaderThread_OnFailure(this, StopCause::kRefused);
        m_pPacing->gate.Leave(static_cast<int32_t>(m_nIndex));
        return false;
      }
    }
  }
  m_pPacing->gate.Leave(static_cast<int32_t>(m_nIndex));
  m_pOwner->IFromHttpSplitDownloaderThread_OnMessage(this, EN_HSDT_GETFILE_DONE);
  return true;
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
                                     [this] { return !IsRunning(); });
}
