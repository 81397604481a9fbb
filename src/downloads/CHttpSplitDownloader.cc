#include "downloads/CHttpSplitDownloader.h"

#include <cerrno>
#include <cinttypes>

#include "base/Text.h"
#include "base/Trace.h"
#include "downloads/DownloadFileNames.h"
#include "downloads/FileDigest.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {
constexpr int kDigestTries = 10;
constexpr uint32_t kDigestPauseMs = 200;
}  // namespace

CHttpSplitDownloader::~CHttpSplitDownloader() { Reset(); }

bool CHttpSplitDownloader::Init(_IFromHttpSplitDownloader* owner, const std::string& url,
                                uint32_t address, const std::string& folder, uint32_t workers,
                                const std::string& expectedDigest, uint64_t expectedSize) {
  Reset();
  m_strUrl = url;
  m_nWorkers = workers == 0 ? 1 : (workers > kMaxWorkers ? kMaxWorkers : workers);
  m_strFolder = folder;
  m_strDigest = expectedDigest;
  m_nExpectedSize = expectedSize;
  m_nAddress = address;
  if (!platform::IsDirectory(folder)) {
    Trace("CHttpSplitDownloader::Init() err 1");
    return false;
  }
  m_pOwner = owner;
  std::string name = LastUrlSegment(url);
  // An empty last segment, "." or ".." would name the folder or its parent.
  if (!IsUsableFileName(name)) {
    Trace("CHttpSplitDownloader::Init() err 3");
    return false;
  }
  m_strFinishedPath = FinishedFilePath(folder, name);
  m_strDataPath = PartialFilePath(folder, name);
  if (!m_info.Init(m_strDataPath, expectedSize, expectedDigest, m_nWorkers, true)) {
    Trace("CHttpSplitDownloader::Init() err 2");
    return false;
  }
  Trace("%s", "");
  Trace("CHttpSplitDownloader::Init(%s)", url.c_str());
  if (m_info.DoneClearCount() == 0) {
    // Every block was there already (a run stopped between the last block
    // and the finishing step): no range would ever be handed out, so finish
    // the file now instead.
    CBScopedLock guard(m_lock);
    FinishFile();
    return true;
  }
  {
    // Counted before any of them runs: a worker that ends before another
    // has started must not make the run look over.
    CBScopedLock guard(m_lock);
    m_nActiveWorkers = m_nWorkers;
  }
  m_pacing.lastByte.store(platform::TickCount());
  m_pacing.gate.Open();
  m_pacing.limiter.Open();
  for (uint32_t i = 0; i < m_nWorkers; ++i) m_workers[i].Start(this, i, &m_pacing);
  return true;
}

void CHttpSplitDownloader::Reset() {
  if (m_nWorkers == 0) return;
  // Waits for a retry or for bandwidth end first, then all stop requests,
  // so that the workers wind down in parallel.
  m_pacing.gate.Close();
  m_pacing.limiter.Close();
  for (uint32_t i = 0; i < m_nWorkers; ++i) m_workers[i].RequestStop();
  for (uint32_t i = 0; i < m_nWorkers; ++i) m_workers[i].Stop();
  m_nWorkers = 0;
  m_nActiveWorkers = 0;
  m_bCompleted = 0;
  CBScopedLock guard(m_lock);
  m_info.Reset();
  m_nExpectedSize = 0;
  m_nBytesThisRun.store(0);
  m_bProbeMade = 0;
  m_bRefuseRanges = 0;
  m_eCause.store(StopCause::kUnspecified);
  m_pOwner = nullptr;
}

uint32_t CHttpSplitDownloader::MillisSinceLastByte() const {
  return platform::TickCount() - m_pacing.lastByte.load(std::memory_order_relaxed);
}

void CHttpSplitDownloader::GiveUp(StopCause cause) {
  if (m_eCause.load() == StopCause::kUnspecified) m_eCause.store(cause);
  m_bRefuseRanges = 1;
  m_pacing.gate.Close();
}

bool CHttpSplitDownloader::IFromHttpSplitDownloaderThread_GetRange(
    CHttpSplitDownloaderThread* worker) {
  CBScopedLock guard(m_lock);
  if (!m_info.IsInitialised() || m_bRefuseRanges != 0) return false;
  if (m_bProbeMade == 0) {
    m_bProbeMade = 1;
    int64_t probed = worker->Http().Head(m_strUrl, "", m_nAddress);
    if (probed < 0 || (m_nExpectedSize != 0 && static_cast<uint64_t>(probed) != m_nExpectedSize)) {
      Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_GetRange probe %" PRId64, probed);
      m_bRefuseRanges = 1;
      if (IsRefusalStatus(worker->Http().LastStatus())) m_eCause.store(StopCause::kRefused);
      return false;
    }
  }
  worker->SetTarget(m_strDataPath, m_strUrl, m_nAddress);
  return m_info.AllocRange(worker->Range());
}

void CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnReceive(
    CHttpSplitDownloaderThread* worker, uint32_t bytes) {
  CBScopedLock guard(m_lock);
  m_info.Advance(worker->Range(), bytes);
  m_nBytesThisRun.fetch_add(bytes, std::memory_order_relaxed);
}

void CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage(
    CHttpSplitDownloaderThread* worker, int32_t code) {
  switch (code) {
    case EN_HSDT_THREAD_START:
      break;  // counted by Init
    case EN_HSDT_THREAD_END: {
      CBScopedLock guard(m_lock);
      if (m_nActiveWorkers > 0) --m_nActiveWorkers;
      if (m_nActiveWorkers == 0 && m_bCompleted == 0) Report(kSplitIncomplete);
      break;
    }
    case EN_HSDT_GETFILE_DONE: {
      CBScopedLock guard(m_lock);
      m_info.ReleaseRange(worker->Range());
      if (m_info.DoneClearCount() != 0 || m_info.ActiveRanges() != 0) break;
      FinishFile();
      break;
    }
    case EN_HSDT_GETFILE_THREAD_STOP: {
      Trace("EN_HSDT_GETFILE_THREAD_STOP");
      CBScopedLock guard(m_lock);
      m_info.ReleaseRange(worker->Range());
      break;
    }
    case EN_HSDT_REFUSED: {
      Trace("EN_HSDT_REFUSED");
      CBScopedLock guard(m_lock);
      m_info.ReleaseRange(worker->Range());
      GiveUp(StopCause::kRefused);
      break;
    }
    case EN_HSDT_CREATEFILE_FAIL: {
      Trace("EN_HSDT_CREATEFILE_FAIL");
      CBScopedLock guard(m_lock);
      m_info.ReleaseRange(worker->Range());
      break;
    }
    default:
      break;
  }
}

void CHttpSplitDownloader::FinishFile() {
  CBFile file;
  if (!file.Create(m_strDataPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL)) {
    Trace("file.Create fail %s %u", m_strDataPath.c_str(), static_cast<unsigned>(errno));
    Report(kSplitFinishFailed);
    return;
  }
  m_info.CloseFile();
  // Cut off the alignment gap and the state area.
  file.Seek(m_nExpectedSize);
  file.SetEnd();
  file.Close();
  platform::DeleteFile(m_strFinishedPath);
  if (!platform::RenameFile(m_strDataPath, m_strFinishedPath)) {
    Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage err MoveFile");
  }
  // The hidden attribute has no counterpart here; nothing to clear.
  std::string digest;
  uint64_t size = 0;
  int result = kDigestCannotOpen;
  for (int attempt = 0; attempt < kDigestTries; ++attempt) {
    result = FileDigest(m_strFinishedPath, digest, size);
    if (result == kDigestOk) break;
    Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage err 2 (%d)", result);
    if (attempt + 1 < kDigestTries) platform::SleepMs(kDigestPauseMs);
  }
  if (result != kDigestOk) {
    Report(kSplitDigestMismatch);
    return;
  }
  if (!EqualsNoCase(digest, m_strDigest)) {
    Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage err 1");
    Report(kSplitDigestMismatch);
    return;
  }
  m_bCompleted = 1;
  Report(kSplitComplete);
}

void CHttpSplitDownloader::Report(int32_t code) {
  if (m_pOwner != nullptr) m_pOwner->IFromHttpSplitDownloader_OnMessage(this, code);
}
