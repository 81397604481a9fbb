#pragma once
// Downloads one file over up to 32 ranged HTTP connections into its
// partial-download file "<name>.vantexo", resuming from the state kept in
// that file; when every block is present it cuts the state area off,
// checks its digest (and its SHA-256 when one is given) and only then
// renames it to "<name>.vantexo2", so that a copy of that name (the
// installed file, moved aside) is replaced only by verified bytes; the
// result goes to its owner with the cause of a failure (Cause).
// While it runs, the progress of the partly written blocks is saved every
// kSaveEveryMs, so that a killed download loses little.
//
// Open prepares the file for the workers of a pool (CSplitWorkerPool),
// which ask it for ranges (GetRange) among other files', and the download
// is over once no range is out and none is left to give (result 0, or 1
// after any other result).
//
// A small file of nothing on disk (SplitFile::fresh) is received in
// memory: its state stays unwritten and no partial file is made while the
// whole file comes in one run. Verified, it is queued with the pool's
// folder changes (DownloadPacing), written whole under its finished (or
// final) name by one of the few workers that carry them out, and only
// then reported. A transfer that breaks makes the partial file of any
// other download, with its state, before the first bytes are written.
//
// Threads: a pool's worker Opens; Reset runs on the pool's owner once no
// worker is left. The workers call GetRange and the
// _IFromHttpSplitDownloaderThread operations; the lock guards the state,
// the ranges and the counters, and is held during range requests, progress
// reports and the whole finishing sequence, during which the owner is told
// the result. The byte counter is an atomic read without the lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/CBCriticalSection.h"
#include "base/WorkerLimit.h"
#include "downloads/CFileWriter.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/CSplitRange.h"
#include "downloads/CSplitWorkerSet.h"
#include "downloads/DownloadPacing.h"
#include "downloads/_IFromHttpSplitDownloader.h"
#include "downloads/_IFromHttpSplitDownloaderThread.h"

// What the game information says of one file.
struct SplitFile {
  std::string url;  // host and path without scheme
  std::string digest;
  uint64_t size = 0;  // 0: no size given
  std::string sha256;
  // What the partial and finished copies are named after; empty: the last
  // segment of the URL (see WorkName).
  std::string workName = {};
  // Bytes placed in the partial file by an update, passed over; or null.
  std::shared_ptr<const PresentSpans> present = {};
  // Nothing of the file is in the folder (which exists): a file that fits
  // one run is received in memory and, verified, written whole in one go,
  // with no partial file unless its transfer breaks.
  bool fresh = false;
};

class CHttpSplitDownloader : public _IFromHttpSplitDownloaderThread {
 public:
  CHttpSplitDownloader() = default;
  ~CHttpSplitDownloader() override;
  CHttpSplitDownloader(const CHttpSplitDownloader&) = delete;
  CHttpSplitDownloader& operator=(const CHttpSplitDownloader&) = delete;

  // For the workers of a pool (`workers`, paced by `pacing`, receiving into
  // `buffers`): prepares the file, ranges cut for `workerCount`. Every
  // outcome, a failure to prepare included, reaches `owner` as a result;
  // `opener` is the worker calling (its stop ends a long check of a file
  // found complete). `address` (network byte order) is where every
  // connection goes.
  void Open(_IFromHttpSplitDownloader* owner, const SplitFile& file, uint32_t address,
            const std::string& folder, uint32_t workerCount, CSplitWorkerSet* workers,
            DownloadPacing* pacing, CRunBuffers* buffers, const CHttpSplitDownloaderThread* opener);
  // Once the pool's workers have stopped: closes the file.
  void Reset();
  // Why the download failed; read by the owner in its result call.
  StopCause Cause() const { return m_cause; }
  // The file being downloaded and the HTTP status that refused it (0 when
  // none did); read, like the cause, in the result call.
  const std::string& Url() const { return m_strUrl; }
  int32_t FailStatus() const { return m_nFailStatus; }

  static constexpr uint32_t kSaveEveryMs = 2000;

  // Bytes received by all workers since Open. Any thread.
  uint64_t GetBytesThisRun() const { return m_nBytesThisRun.load(std::memory_order_relaxed); }

  // A hint without the lock: false once this run has no range left to give
  // (a pool's workers then pass the file by). Any thread.
  bool MayGiveRange() const { return m_bMayGive.load(std::memory_order_relaxed); }
  // No other worker than `index` may take this file's ranges (it reads
  // the whole bodies of a server that ignores ranges). Any thread.
  bool WaitsFor(uint32_t index) const {
    return m_nSoleWorker.load(std::memory_order_relaxed) == index && MayGiveRange();
  }

  // On a pool's worker: the next range of this file for `worker`.
  RangeAnswer GetRange(CHttpSplitDownloaderThread* worker, SplitAssignment& assignment);

  // _IFromHttpSplitDownloaderThread, on worker threads.
  void IFromHttpSplitDownloaderThread_OnMessage(CHttpSplitDownloaderThread* worker,
                                                SplitWorkerEvent code) override;
  bool IFromHttpSplitDownloaderThread_OnReceive(CHttpSplitDownloaderThread* worker,
                                                uint32_t bytes) override;
  void IFromHttpSplitDownloaderThread_OnFailure(CHttpSplitDownloaderThread* worker,
                                                StopCause cause) override;
  bool IFromHttpSplitDownloaderThread_OnPresent(CHttpSplitDownloaderThread* worker,
                                                uint64_t bytes) override;
  CRangeFile::Take IFromHttpSplitDownloaderThread_TakeFirstRun(CHttpSplitDownloaderThread* worker,
                                                               uint64_t offset, uint8_t* data,
                                                               uint32_t length,
                                                               int& error) override;

 private:
  // Open's paths and state. False with the cause set when the file cannot
  // be downloaded.
  bool Prepare(_IFromHttpSplitDownloader* owner, const SplitFile& file, uint32_t address,
               const std::string& folder, uint32_t workerCount);
  // Under the lock: a file of no bytes is made, verified and finished.
  void FinishEmptyFile(const CHttpSplitDownloaderThread* worker);
  // Under the lock: verifies the cut data file and gives it the finished
  // name, reporting the result.
  void PlaceVerified(const CHttpSplitDownloaderThread* worker);
  // Under the lock: the range the worker holds.
  CSplitRange& RangeOf(const CHttpSplitDownloaderThread* worker);
  void ReleaseRangeOf(const CHttpSplitDownloaderThread* worker);
  // Under the lock: the whole-body reader's turn, or a refusal for the
  // others. kGiven: go on to hand out the range.
  RangeAnswer WholeBodyTurn(const CHttpSplitDownloaderThread* worker);
  // Under the lock: cut, verify, rename, report. `worker` is the one that
  // finishes; its stop ends a long check.
  void FinishFile(const CHttpSplitDownloaderThread* worker);
  // Under the lock, after an update by blocks failed its check: the file
  // starts again, to be fetched whole. False when it cannot.
  bool RestartWhole();
  // Under the lock: the bytes written, as OnReceive.
  bool CountWritten(CHttpSplitDownloaderThread* worker, uint32_t bytes);
  // Under the lock: the file held in memory is verified and queued to be
  // written whole (or, wrong, left as its data file).
  void FinishHeld();
  // A folder change, on the worker carrying it out: the held file of the
  // download `serial` is written whole and named, and the result reported.
  void WriteHeld(uint64_t serial);
  void ReleaseHeld();
  // Under the lock: the digests of the cut data file; the result code.
  SplitResult VerifyDataFile(const CHttpSplitDownloaderThread* worker);
  void Report(SplitResult code);
  // Under the lock: once no range is out and none can be given, the
  // download is over and result 1 follows unless complete.
  void EndWhenOver();
  // Under the lock: every worker but `except` (may be null) gives back its
  // range of this download.
  void StopOthers(const CHttpSplitDownloaderThread* except);
  bool SaveProgressOfWorkers();
  // Under the lock, after every change of what can be given.
  void UpdateMayGive();
  void ClearRun();

  CBCriticalSection m_lock;
  std::string m_strUrl;
  std::string m_strFolder;
  std::string m_strFinishedPath;
  std::string m_strDataPath;
  std::string m_strDigest;
  std::string m_strSha256;
  // The data's digest taken as the writer wrote it, when one run wrote it
  // all (a small file fetched in one piece); empty: read back.
  std::string m_strWrittenDigest;
  std::shared_ptr<const PresentSpans> m_present;
  uint32_t m_nWorkers = 0;
  CSplitDownloadInfo m_info;
  _IFromHttpSplitDownloader* m_pOwner = nullptr;
  uint32_t m_bCompleted = 0;
  uint64_t m_nExpectedSize = 0;
  std::atomic<uint64_t> m_nBytesThisRun{0};
  uint32_t m_nAddress = 0;
  // The file has no bytes: nothing is fetched.
  uint32_t m_bEmptyFile = 0;
  StopCause m_cause = StopCause::kUnspecified;
  int32_t m_nFailStatus = 0;
  // The server ignores ranges: one worker reads whole bodies.
  uint32_t m_bWholeBody = 0;
  uint32_t m_nWholeBodyWorker = 0;
  // The whole-body reader's index once there is one, for WaitsFor.
  static constexpr uint32_t kNoSoleWorker = kMaxWorkers;
  std::atomic<uint32_t> m_nSoleWorker{kNoSoleWorker};
  uint32_t m_dwProgressSaved = 0;
  // Tells this run's ranges from those of another file the same object
  // downloaded before (a pool reuses its downloaders).
  uint64_t m_nSerial = 0;
  // Set once the download is over.
  bool m_bOver = false;
  // The file is received in memory (nothing of it on disk yet).
  uint32_t m_bInMemory = 0;
  // The whole file, from its transfer's end until it is written; and it
  // is queued to be written (no result before).
  std::vector<uint8_t> m_held;
  uint32_t m_bWriteQueued = 0;

  std::atomic<bool> m_bMayGive{false};
  // The range each worker holds, by the worker's index.
  std::array<CSplitRange, kMaxWorkers> m_ranges{};
  // The pool's pacing and workers.
  DownloadPacing* m_pPacing = nullptr;
  CSplitWorkerSet* m_pWorkerSet = nullptr;
  // Writes what the workers receive; open while they run.
  CFileWriter m_writer;
  // The pool's run buffers, which the writer uses.
  CRunBuffers* m_pRunBuffers = nullptr;
};
