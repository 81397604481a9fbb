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
// Threads: Init and Reset run on the owner's thread while no worker is
// alive (Reset stops them all, in parallel, and must be called without the
// lock held). The workers call the three _IFromHttpSplitDownloaderThread
// operations; the lock guards the state, the counters and the probe flag,
// and is held during range requests (with the size probe), progress reports
// and the whole finishing sequence, during which the owner is told the
// result. The byte counter is an atomic read without the lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "base/CBCriticalSection.h"
#include "downloads/CFileWriter.h"
#include "downloads/CHttpSplitDownloaderThread.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/DownloadPacing.h"
#include "downloads/_IFromHttpSplitDownloader.h"
#include "downloads/_IFromHttpSplitDownloaderThread.h"

class CHttpSplitDownloader : public _IFromHttpSplitDownloaderThread {
 public:
  static constexpr uint32_t kMaxWorkers = 32;

  CHttpSplitDownloader() = default;
  ~CHttpSplitDownloader() override;
  CHttpSplitDownloader(const CHttpSplitDownloader&) = delete;
  CHttpSplitDownloader& operator=(const CHttpSplitDownloader&) = delete;

  // `url` is host and path without scheme; `address` (network byte order)
  // is where every connection goes; `expectedSize` 0 means no size given.
  // `expectedSha256` (64 hex digits, or empty) is checked over the whole
  // file after the sampled digest.
  bool Init(_IFromHttpSplitDownloader* owner, const std::string& url, uint32_t address,
            const std::string& folder, uint32_t workers, const std::string& expectedDigest,
            uint64_t expectedSize, const std::string& expectedSha256 = "");
  // Stops the workers (each writes what it holds and records its progress)
  // and then the file's writer; the byte count stays readable until Reset.
  void StopWorkers();
  void Reset();
  // Why the download failed; read by the owner in its result call.
  StopCause Cause() const { return m_cause; }

  static constexpr uint32_t kSaveEveryMs = 2000;

  // Bytes received by all workers since Init. Any thread.
  uint64_t GetBytesThisRun() const { return m_nBytesThisRun.load(std::memory_order_relaxed); }
  uint32_t GetWorkerCount() const { return m_nWorkers; }
  // Milliseconds since a worker last received a byte, or since Init. Any
  // thread.
  uint32_t MillisSinceLastByte() const;
  // The bandwidth of all workers, in bytes per second (0 = unlimited); kept
  // across runs. Any thread.
  void SetRateLimit(uint64_t bytesPerSecond) { m_pacing.limiter.SetRate(bytesPerSecond); }
  const CRateLimiter& RateLimiter() const { return m_pacing.limiter; }
  // The random source of the workers' back-off waits, from the next Init.
  void SetRandomSource(RandomSource random) { m_pacing.random = std::move(random); }

  // _IFromHttpSplitDownloaderThread, on worker threads.
  RangeAnswer IFromHttpSplitDownloaderThread_GetRange(CHttpSplitDownloaderThread* worker) override;
  void IFromHttpSplitDownloaderThread_OnMessage(CHttpSplitDownloaderThread* worker,
                                                int32_t code) override;
  void IFromHttpSplitDownloaderThread_OnReceive(CHttpSplitDownloaderThread* worker,
                                                uint32_t bytes) override;
  void IFromHttpSplitDownloaderThread_OnFailure(CHttpSplitDownloaderThread* worker,
                                                StopCause cause) override;

 private:
  // Under the lock: cut, verify, rename, report. `worker` is the one that
  // finishes (null on the owner's thread); its stop ends a long check.
  void FinishFile(const CHttpSplitDownloaderThread* worker);
  // Under the lock: the digests of the cut data file; the result code.
  int32_t VerifyDataFile(const CHttpSplitDownloaderThread* worker);
  void Report(int32_t code);
  // Under the lock: stops every worker but `except` (may be null).
  void StopOthers(CHttpSplitDownloaderThread* except);
  void SaveProgressOfWorkers();

  CBCriticalSection m_lock;
  std::string m_strUrl;
  std::string m_strFolder;
  std::string m_strFinishedPath;
  std::string m_strDataPath;
  std::string m_strDigest;
  std::string m_strSha256;
  uint32_t m_nWorkers = 0;
  uint32_t m_nActiveWorkers = 0;
  CSplitDownloadInfo m_info;
  _IFromHttpSplitDownloader* m_pOwner = nullptr;
  uint32_t m_bCompleted = 0;
  uint64_t m_nExpectedSize = 0;
  std::atomic<uint64_t> m_nBytesThisRun{0};
  uint32_t m_nAddress = 0;
  uint32_t m_bProbeMade = 0;
  // Set when the size probe failed or disagreed: no range of this run can
  // be trusted, so every later request is refused as well.
  uint32_t m_bRefuseRanges = 0;
  StopCause m_cause = StopCause::kUnspecified;
  // The server ignores ranges: one worker reads whole bodies.
  uint32_t m_bWholeBody = 0;
  uint32_t m_nWholeBodyWorker = 0;
  uint32_t m_dwProgressSaved = 0;
  DownloadPacing m_pacing;
  // Writes what the workers receive; open while they run.
  CFileWriter m_writer;
  // Last, so that the workers are stopped before anything they use goes.
  std::array<CHttpSplitDownloaderThread, kMaxWorkers> m_workers;
};
