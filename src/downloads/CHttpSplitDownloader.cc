#include "downloads/CHttpSplitDownloader.h"

#include <algorithm>
#include <cinttypes>

#include "base/Text.h"
#include "base/Trace.h"
#include "downloads/DownloadFileNames.h"
#include "downloads/FileDigest.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/new_whole_file.h"
#include "platform/system_error.h"

namespace {
constexpr int kDigestTries = 10;
constexpr size_t kKeptHeldBytes = 65536;
constexpr uint32_t kDigestPauseMs = 200;

// Serials of the downloads: unique in the process, never 0.
std::atomic<uint64_t> g_nNextSerial{1};
}  // namespace

CHttpSplitDownloader::~CHttpSplitDownloader() {
  Reset();
}

bool CHttpSplitDownloader::Prepare(_IFromHttpSplitDownloader* owner, const SplitFile& file,
                                   uint32_t address, const std::string& folder,
                                   uint32_t workerCount) {
  m_strUrl = file.url;
  m_strSha256 = file.sha256;
  m_present = file.present;
  m_nWorkers = ClampWorkers(workerCount);
  m_strFolder = folder;
  m_strDigest = file.digest;
  m_nExpectedSize = file.size;
  m_nAddress = address;
  // A missing folder fails the partial file's making below (err 2), with
  // the same cause: no look-up of its own for each file.
  m_pOwner = owner;
  std::string name = LastUrlSegment(file.url);
  // An empty last segment, "." or ".." would name the folder or its parent.
  if (!IsUsableFileName(name)) {
    Trace("CHttpSplitDownloader::Init() err 3");
    return false;
  }
  const std::string& work = file.workName.empty() ? name : file.workName;
  m_strFinishedPath = FinishedFilePath(folder, work);
  m_strDataPath = PartialFilePath(folder, work);
  m_nSerial = g_nNextSerial.fetch_add(1);
  m_ranges.fill(CSplitRange{});
  if (file.size == 0) {
    // No block to fetch and no state to keep: the file is made, verified
    // and finished at once.
    m_bEmptyFile = 1;
    Trace("CHttpSplitDownloader::Init(%s) empty file", file.url.c_str());
    return true;
  }
  // A file of one run with a digest alone to check, of which nothing is on
  // disk: no partial file until one is needed.
  const bool inMemory =
      file.fresh && !file.present && file.sha256.empty() && file.size <= CRunBuffers::kRunSize;
  if (inMemory) {
    if (!m_info.InitUnwritten(m_strDataPath, file.size, file.digest, m_nWorkers)) {
      Trace("CHttpSplitDownloader::Init() err 2");
      m_cause = StopCause::kWriteFailed;
      return false;
    }
    m_writer.LendFrom(*m_pRunBuffers);
    m_bInMemory = 1;
  } else {
    if (!m_info.Init(m_strDataPath, file.size, file.digest, m_nWorkers, true)) {
      Trace("CHttpSplitDownloader::Init() err 2");
      m_cause = StopCause::kWriteFailed;  // the partial file cannot be made
      return false;
    }
    if (!m_writer.Open(m_strDataPath, *m_pRunBuffers)) {
      Trace("CHttpSplitDownloader::Init() err 4");
      m_cause = StopCause::kWriteFailed;
      return false;
    }
    m_writer.ExpectWhole(m_nExpectedSize);
    m_info.WriteThrough(&m_writer);
  }
  m_dwProgressSaved = platform::TickCount();
  Trace("%s", "");
  Trace("CHttpSplitDownloader::Init(%s)", file.url.c_str());
  return true;
}

void CHttpSplitDownloader::Open(_IFromHttpSplitDownloader* owner, const SplitFile& file,
                                uint32_t address, const std::string& folder, uint32_t workerCount,
                                CSplitWorkerSet* workers, DownloadPacing* pacing,
                                CRunBuffers* buffers, const CHttpSplitDownloaderThread* opener) {
  CBScopedLock guard(m_lock);
  ClearRun();
  m_pPacing = pacing;
  // Preparing the file (and finishing one found complete) is disk work.
  LocalWork busy(*m_pPacing);
  m_pRunBuffers = buffers;
  m_pWorkerSet = workers;
  if (!Prepare(owner, file, address, folder, workerCount)) {
    m_pOwner = owner;
    m_bOver = true;
    Report(kSplitIncomplete);
    return;
  }
  // Found complete (a run stopped between the last block and the
  // finishing step: no range would ever be handed out), or empty: finished
  // by the worker that opened it.
  if (m_bEmptyFile != 0) {
    FinishEmptyFile(opener);
  } else if (m_info.DoneClearCount() == 0) {
    FinishFile(opener);
  }
  EndWhenOver();
}

void CHttpSplitDownloader::Reset() {
  m_nWorkers = 0;
  CBScopedLock guard(m_lock);
  ClearRun();
}

void CHttpSplitDownloader::ClearRun() {
  m_bCompleted = 0;
  m_cause = StopCause::kUnspecified;
  m_nFailStatus = 0;
  m_info.Reset();
  m_nExpectedSize = 0;
  m_nBytesThisRun.store(0);
  m_bEmptyFile = 0;
  m_bWholeBody = 0;
  m_nWholeBodyWorker = 0;
  m_nSoleWorker.store(kNoSoleWorker, std::memory_order_relaxed);
  m_strSha256.clear();
  m_strWrittenDigest.clear();
  m_present.reset();
  m_pOwner = nullptr;
  m_bOver = false;
  m_bMayGive.store(false, std::memory_order_relaxed);
  m_ranges.fill(CSplitRange{});
  ReleaseHeld();
  m_bInMemory = 0;
  m_bWriteQueued = 0;
  // No worker holds a range of this run any more: its runs are all written.
  m_writer.Close();
}

void CHttpSplitDownloader::ReleaseHeld() {
  // A small copy's memory serves the downloader's next file: one made and
  // freed a file, on one worker and another, spread over their allocator
  // arenas (2 MB more at the peak for 20,000 files of 4 KiB).
  if (m_held.capacity() <= kKeptHeldBytes) {
    m_held.clear();
  } else {
    std::vector<uint8_t>().swap(m_held);
  }
}

CSplitRange& CHttpSplitDownloader::RangeOf(const CHttpSplitDownloaderThread* worker) {
  return m_ranges[worker->Index() % kMaxWorkers];
}

void CHttpSplitDownloader::ReleaseRangeOf(const CHttpSplitDownloaderThread* worker) {
  // False only when the worker held no range of this file: nothing to do.
  m_info.ReleaseRange(RangeOf(worker));
}

RangeAnswer CHttpSplitDownloader::GetRange(CHttpSplitDownloaderThread* worker,
                                           SplitAssignment& assignment) {
  CBScopedLock guard(m_lock);
  if (!m_info.IsInitialised() || m_bOver || m_cause != StopCause::kUnspecified) {
    return RangeAnswer::kRefused;
  }
  if (m_bWholeBody != 0) {
    RangeAnswer turn = WholeBodyTurn(worker);
    if (turn != RangeAnswer::kGiven) return turn;
  }
  CSplitRange& range = RangeOf(worker);
  if (!m_info.AllocRange(range)) {
    range = CSplitRange{};
    EndWhenOver();
    return RangeAnswer::kRefused;
  }
  assignment.download = this;
  assignment.serial = m_nSerial;
  assignment.writer = &m_writer;
  assignment.url = m_strUrl;
  assignment.address = m_nAddress;
  CSplitDownloadInfo::RangeToBytes(range, assignment.first, assignment.last);
  assignment.wholeBody = m_bWholeBody != 0;
  assignment.inMemory = m_bInMemory != 0;
  assignment.present = m_present;
  // The document gives the size: the first answer's Content-Range total
  // (or a whole body's Content-Length) must state it, before any byte is
  // kept. No HEAD is asked first, which for a game of small files was a
  // second request per file.
  assignment.total = m_nExpectedSize;
  assignment.firstContact = m_nBytesThisRun.load(std::memory_order_relaxed) == 0;
  UpdateMayGive();
  return RangeAnswer::kGiven;
}

RangeAnswer CHttpSplitDownloader::WholeBodyTurn(const CHttpSplitDownloaderThread* worker) {
  if (worker->Index() != m_nWholeBodyWorker) return RangeAnswer::kRefused;
  // The ranges of the others come back first, so that their blocks can be
  // handed out again.
  if (m_info.ActiveRanges() != 0) return RangeAnswer::kLater;
  if (m_bWholeBody == 1) {
    m_info.ReopenUnfinished(1);
    m_bWholeBody = 2;
  }
  return RangeAnswer::kGiven;
}

bool CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnReceive(
    CHttpSplitDownloaderThread* worker, uint32_t bytes) {
  CBScopedLock guard(m_lock);
  return CountWritten(worker, bytes);
}

CRangeFile::Take CHttpSplitDownloader::IFromHttpSplitDownloaderThread_TakeFirstRun(
    CHttpSplitDownloaderThread* worker, uint64_t offset, uint8_t* data, uint32_t length,
    int& error) {
  CBScopedLock guard(m_lock);
  if (m_bInMemory == 0) return CRangeFile::Take::kWriter;
  if (offset == 0 && length == m_nExpectedSize && m_held.empty()) {
    // The whole file: in memory until it is verified and written whole, in
    // a copy of its size, so that the run buffer goes back at once (held
    // until the file is written, the buffers of many small files took more
    // memory and kept the workers waiting for one).
    m_held.assign(data, data + length);
    m_pRunBuffers->Give(data);
    (void)CountWritten(worker, length);  // nothing to record: the state is unwritten
    return CRangeFile::Take::kTaken;
  }
  // A part (the transfer broke, or the bytes come slowly): from here on
  // the file is downloaded as any other, into its partial file.
  if (!m_info.WriteState() || !m_writer.Open(m_strDataPath, *m_pRunBuffers)) {
    error = platform::LastSystemError();
    Trace("CHttpSplitDownloader: the partial file %s cannot be made (%d)", m_strDataPath.c_str(),
          error);
    return CRangeFile::Take::kFailed;
  }
  m_info.WriteThrough(&m_writer);
  m_bInMemory = 0;
  return CRangeFile::Take::kWriter;
}

bool CHttpSplitDownloader::CountWritten(CHttpSplitDownloaderThread* worker, uint32_t bytes) {
  bool recorded = m_info.Advance(RangeOf(worker), bytes);
  m_nBytesThisRun.fetch_add(bytes, std::memory_order_relaxed);
  m_pPacing->written.fetch_add(bytes, std::memory_order_relaxed);
  uint32_t now = platform::TickCount();
  if (now - m_dwProgressSaved >= kSaveEveryMs) {
    m_dwProgressSaved = now;
    recorded = SaveProgressOfWorkers() && recorded;
  }
  if (!recorded)
    Trace("CHttpSplitDownloader: the state of %s cannot be written", m_strDataPath.c_str());
  return recorded;
}

bool CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnPresent(
    CHttpSplitDownloaderThread* worker, uint64_t bytes) {
  CBScopedLock guard(m_lock);
  bool recorded = true;
  // The state takes less than a block at a time.
  constexpr uint64_t kStep = splitlayout::kBlockSize / 2;
  for (uint64_t left = bytes; left != 0;) {
    uint32_t step = static_cast<uint32_t>(std::min(left, kStep));
    recorded = m_info.Advance(RangeOf(worker), step) && recorded;
    left -= step;
  }
  return recorded;
}

bool CHttpSplitDownloader::SaveProgressOfWorkers() {
  std::array<const CSplitRange*, kMaxWorkers> ranges{};
  for (uint32_t i = 0; i < kMaxWorkers; ++i) ranges[i] = &m_ranges[i];
  return m_info.SaveProgress(ranges.data(), kMaxWorkers);
}

void CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnFailure(
    CHttpSplitDownloaderThread* worker, StopCause cause) {
  CBScopedLock guard(m_lock);
  ReleaseRangeOf(worker);
  if (m_cause == StopCause::kUnspecified) {
    Trace("CHttpSplitDownloader: the download fails, cause %u", StopCauseCode(cause));
    m_cause = cause;
    if (cause == StopCause::kRefused) m_nFailStatus = worker->LastHttpStatus();
  }
  // The others give their ranges back with their progress recorded; the
  // last one to end reports the incomplete file. Those waiting to retry
  // wake for it.
  m_pPacing->gate.Close();
  StopOthers(worker);
  EndWhenOver();
}

void CHttpSplitDownloader::StopOthers(const CHttpSplitDownloaderThread* except) {
  if (m_pWorkerSet != nullptr) m_pWorkerSet->Interrupt(m_nSerial, except);
  // Those waiting to retry or for bandwidth look at their flags again.
  m_pPacing->gate.Wake();
  m_pPacing->limiter.Wake();
}

void CHttpSplitDownloader::UpdateMayGive() {
  bool open = m_info.IsInitialised() && !m_bOver && m_cause == StopCause::kUnspecified;
  m_bMayGive.store(open && (m_info.UnassignedCount() != 0 || m_bWholeBody != 0),
                   std::memory_order_relaxed);
}

void CHttpSplitDownloader::EndWhenOver() {
  UpdateMayGive();
  // A file waiting to be written whole reports when it is.
  if (m_bOver || m_bWriteQueued != 0 || m_info.ActiveRanges() != 0) return;
  bool ended = m_bCompleted != 0 || m_cause != StopCause::kUnspecified;
  // A whole-body reader still to come takes up the blocks given back.
  bool nothingLeft = m_bWholeBody != 1 && m_info.UnassignedCount() == 0;
  if (!ended && !nothingLeft) return;
  m_bOver = true;
  m_bMayGive.store(false, std::memory_order_relaxed);
  if (m_bCompleted == 0) Report(kSplitIncomplete);
}

void CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage(
    CHttpSplitDownloaderThread* worker, SplitWorkerEvent code) {
  switch (code) {
    case EN_HSDT_GETFILE_DONE: {
      CBScopedLock guard(m_lock);
      ReleaseRangeOf(worker);
      if (m_info.DoneClearCount() == 0 && m_info.ActiveRanges() == 0) FinishFile(worker);
      EndWhenOver();
      break;
    }
    case EN_HSDT_GETFILE_THREAD_STOP: {
      Trace("EN_HSDT_GETFILE_THREAD_STOP");
      CBScopedLock guard(m_lock);
      ReleaseRangeOf(worker);
      // A file held whole in memory is written all the same: it has no
      // partial file to resume from.
      if (!m_held.empty() && m_info.DoneClearCount() == 0 && m_info.ActiveRanges() == 0)
        FinishFile(worker);
      EndWhenOver();
      break;
    }
    case EN_HSDT_CREATEFILE_FAIL: {
      Trace("EN_HSDT_CREATEFILE_FAIL");
      CBScopedLock guard(m_lock);
      ReleaseRangeOf(worker);
      EndWhenOver();
      break;
    }
    case EN_HSDT_RANGE_IGNORED: {
      CBScopedLock guard(m_lock);
      ReleaseRangeOf(worker);
      if (m_bWholeBody == 0) {
        // Every other worker would be sent the whole file as well.
        Trace("CHttpSplitDownloader: %s ignores ranges, one connection reads the whole file",
              m_strUrl.c_str());
        m_bWholeBody = 1;
        m_nWholeBodyWorker = worker->Index();
        m_nSoleWorker.store(m_nWholeBodyWorker, std::memory_order_relaxed);
        StopOthers(worker);
      }
      UpdateMayGive();
      break;
    }
    default:
      break;
  }
}

void CHttpSplitDownloader::FinishFile(const CHttpSplitDownloaderThread* worker) {
  if (!m_held.empty()) {
    FinishHeld();
    return;
  }
  LocalWork busy(*m_pPacing);
  // Every range is back, so every run is written; the state's last records
  // would only be cut off with it.
  m_writer.DropRecords();
  m_strWrittenDigest = m_writer.WholeDigest();
  m_writer.Close();
  // Cut off the alignment gap and the state area.
  if (!m_info.CutToDataAndClose()) {
    Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage err SetEnd %u",
          static_cast<unsigned>(platform::LastSystemError()));
    m_cause = StopCause::kFinishFailed;
    Report(kSplitFinishFailed);
    return;
  }
  PlaceVerified(worker);
}

void CHttpSplitDownloader::FinishHeld() {
  LocalWork busy(*m_pPacing);
  std::string digest = BufferDigest(m_held.data(), m_held.size());
  if (!EqualsNoCase(digest, m_strDigest)) {
    Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage err 1");
    // Left as a file downloaded in place is left: its data file, cut to
    // its size.
    (void)platform::WriteWholeFile(m_strFolder, m_strDataPath, m_strDataPath, m_held.data(),
                                   m_held.size(), true);
    ReleaseHeld();
    m_cause = StopCause::kDigestMismatch;
    Report(kSplitDigestMismatch);
    return;
  }
  m_bWriteQueued = 1;
  const uint64_t serial = m_nSerial;
  m_pPacing->folderChanges.Add([this, serial] { WriteHeld(serial); });
}

void CHttpSplitDownloader::WriteHeld(uint64_t serial) {
  CBScopedLock guard(m_lock);
  if (m_bWriteQueued == 0 || m_nSerial != serial) return;
  LocalWork busy(*m_pPacing);
  m_bWriteQueued = 0;
  // Verified bytes: they may replace a copy of the finished name (the
  // installed file moved aside, one that could not be read).
  const auto result = platform::WriteWholeFile(m_strFolder, m_strFinishedPath, m_strDataPath,
                                               m_held.data(), m_held.size(), true);
  const int error = platform::LastSystemError();
  ReleaseHeld();
  if (result == platform::WholeFileResult::kWritten) {
    m_bCompleted = 1;
    Report(kSplitComplete);
  } else {
    Trace("CHttpSplitDownloader: %s cannot be written (%d)", m_strFinishedPath.c_str(), error);
    m_cause = StopCause::kWriteFailed;
  }
  EndWhenOver();
}

void CHttpSplitDownloader::FinishEmptyFile(const CHttpSplitDownloaderThread* worker) {
  LocalWork busy(*m_pPacing);
  CBFile file;
  if (!file.Create(m_strDataPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS,
                   FILE_ATTRIBUTE_NORMAL)) {
    Trace("file.Create fail %s %u", m_strDataPath.c_str(), static_cast<unsigned>(errno));
    m_cause = StopCause::kWriteFailed;
    Report(kSplitFinishFailed);
    return;
  }
  file.Close();
  PlaceVerified(worker);
}

void CHttpSplitDownloader::PlaceVerified(const CHttpSplitDownloaderThread* worker) {
  // Verified before it takes the finished name: a copy already there (the
  // installed file, moved aside by the check pass) goes only for good bytes.
  // A kill from here to the rename leaves a ".vantexo" of exactly the size,
  // which the next check pass verifies and takes as finished.
  SplitResult verified = VerifyDataFile(worker);
  if (verified != kSplitComplete) {
    // Blocks taken on a signature's word may be wrong where the server's
    // file is right: once, the file is fetched whole. A stop that cut the
    // check short is not a mismatch.
    bool running = worker != nullptr && worker->IsRunning();
    if (m_present && running && RestartWhole()) return;
    m_cause = StopCause::kDigestMismatch;
    Report(verified);
    return;
  }
  if (!platform::RenameFile(m_strDataPath, m_strFinishedPath)) {
    Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage err MoveFile");
    m_cause = StopCause::kFinishFailed;
    Report(kSplitFinishFailed);
    return;
  }
  // The hidden attribute has no counterpart here; nothing to clear.
  m_bCompleted = 1;
  Report(kSplitComplete);
}

bool CHttpSplitDownloader::RestartWhole() {
  Trace("CHttpSplitDownloader: %s fails its check after an update by blocks, fetched whole",
        m_strDataPath.c_str());
  m_present.reset();
  // The cut file fails the state's check: its state starts afresh, every
  // block to fetch, the data area kept until it is written over.
  if (!m_info.Init(m_strDataPath, m_nExpectedSize, m_strDigest, m_nWorkers, true)) return false;
  if (!m_writer.Open(m_strDataPath, *m_pRunBuffers)) return false;
  m_writer.ExpectWhole(m_nExpectedSize);
  m_info.WriteThrough(&m_writer);
  m_ranges.fill(CSplitRange{});
  UpdateMayGive();
  return true;
}

SplitResult CHttpSplitDownloader::VerifyDataFile(const CHttpSplitDownloaderThread* worker) {
  std::string digest;
  if (m_bEmptyFile != 0) {
    digest = kEmptyFileDigest;  // made empty just before
  } else if (!m_strWrittenDigest.empty()) {
    digest = m_strWrittenDigest;  // of the one run that wrote the whole file
  } else {
    uint64_t size = 0;
    int result = kDigestCannotOpen;
    for (int attempt = 0; attempt < kDigestTries; ++attempt) {
      result = FileDigest(m_strDataPath, digest, size);
      if (result == kDigestOk) break;
      Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage err 2 (%d)", result);
      if (attempt + 1 < kDigestTries) platform::SleepMs(kDigestPauseMs);
    }
    if (result != kDigestOk) return kSplitDigestMismatch;
  }
  if (!EqualsNoCase(digest, m_strDigest)) {
    Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage err 1");
    return kSplitDigestMismatch;
  }
  if (m_strSha256.empty()) return kSplitComplete;
  // The whole file is read; a stop in the meantime ends the reading (the
  // cut file stays and is verified again by the next check pass).
  std::string sha;
  if (!FileSha256(m_strDataPath, sha,
                  [worker] { return worker == nullptr || worker->IsRunning(); })) {
    Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage sha256 not read");
    return kSplitDigestMismatch;
  }
  if (!EqualsNoCase(sha, m_strSha256)) {
    Trace("CHttpSplitDownloader::IFromHttpSplitDownloaderThread_OnMessage err sha256");
    return kSplitDigestMismatch;
  }
  return kSplitComplete;
}

void CHttpSplitDownloader::Report(SplitResult code) {
  if (m_pOwner != nullptr) m_pOwner->IFromHttpSplitDownloader_OnMessage(this, code);
}
