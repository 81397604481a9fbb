#pragma once
// The workers of a download of several files: one set of long-lived worker
// threads, each keeping its connection to the host alive from file to
// file, serves the files in the order given. A worker asks for work and
// gets a range of the oldest file in flight that has blocks left; when none
// has, it opens the next file itself (up to one file per worker in flight,
// so that a game of small files keeps every connection busy), and else it
// waits a little. A file uses at most as many workers as it has blocks
// left. How many of the workers take ranges adapts to the throughput they
// bring (CActiveWorkers, in the shared pacing); the others wait. Each file
// in flight is one CHttpSplitDownloader with its partial file, its
// finishing and its result, which goes to the owner as it would from a
// downloader of its own; the workers share one pacing (retry gate,
// bandwidth limit, last byte, bytes written).
//
// Threads: Start, StopWorkers and Reset on the owner's thread; the rest on
// the workers. The pool's lock guards the files in flight and the next
// file; it is never held while a file's downloader is called, and a
// downloader's lock may be held when the pool's is taken (a result), never
// the other way round.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "downloads/CHttpSplitDownloader.h"
#include "downloads/CRunBuffers.h"
#include "downloads/CSplitWorkerSet.h"
#include "downloads/DownloadPacing.h"
#include "downloads/_IFromHttpSplitDownloader.h"
#include "downloads/_ISplitRangeSource.h"

class CSplitWorkerPool : public _ISplitRangeSource, public _IFromHttpSplitDownloader {
 public:
  CSplitWorkerPool() = default;
  ~CSplitWorkerPool() override;
  CSplitWorkerPool(const CSplitWorkerPool&) = delete;
  CSplitWorkerPool& operator=(const CSplitWorkerPool&) = delete;

  // Downloads `files` into `folder` with `workers` connections (1 to 32);
  // each file's results go to `owner`, on worker threads, under that
  // file's lock (0 or 1 is a file's last result). `threads` (at most
  // `workers`) is how many workers to start.
  void Start(_IFromHttpSplitDownloader* owner, std::vector<SplitFile> files, uint32_t address,
             const std::string& folder, uint32_t workers, uint32_t threads);
  // Stops the workers; each writes what it holds and records its progress.
  void StopWorkers();
  void Reset();

  uint64_t GetBytesThisRun() const { return m_pacing.written.load(std::memory_order_relaxed); }
  uint32_t MillisSinceLastByte() const;
  // As MillisSinceLastByte, but time a worker spends on the disk (finishing
  // a file) is no silence.
  uint32_t MillisOfNetworkSilence() const;
  // The bandwidth of all workers, in bytes per second (0 = unlimited);
  // kept across runs. Any thread.
  void SetRateLimit(uint64_t bytesPerSecond) { m_pacing.limiter.SetRate(bytesPerSecond); }
  const CRateLimiter& RateLimiter() const { return m_pacing.limiter; }
  // The random source of the workers' back-off waits, from the next Start.
  void SetRandomSource(RandomSource random) { m_pacing.random = std::move(random); }
  bool IsRunning() const { return m_workers.Count() != 0; }

  // _ISplitRangeSource: the workers ask here; a range's bytes, events and
  // failure go to its file's downloader.
  RangeAnswer ISplitRangeSource_GetRange(CHttpSplitDownloaderThread* worker,
                                         SplitAssignment& assignment) override;

  // _IFromHttpSplitDownloader: a file's result, passed on to the owner.
  void IFromHttpSplitDownloader_OnMessage(CHttpSplitDownloader* downloader,
                                          SplitResult code) override;

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // Under the pool's lock: the index of a downloader taken for the next
  // file, or kNone when one is in flight per worker.
  size_t TakeDownloader(uint64_t blocks);
  // The next file, and the downloader taken for it.
  struct NextFile {
    size_t index = kNone;
    uint64_t ticket = 0;
    CHttpSplitDownloader* download = nullptr;
    const SplitFile* file = nullptr;
  };
  enum class Next { kTaken, kAgain, kRefused };
  // Under the pool's lock: takes a downloader for the next file (kTaken),
  // or waits a while for a change (kAgain: ask again), or tells the
  // worker to end.
  Next TakeNextFile(std::unique_lock<std::mutex>& guard, NextFile& next);
  // Under the pool's lock: a file of more than one block is being opened.
  bool OpeningFileWantsWorkers() const;
  size_t IndexOf(const CHttpSplitDownloader* download) const;
  // Under the pool's lock: a file is in flight or still to be opened.
  bool WorkLeft() const;

  std::mutex m_lock;
  std::condition_variable m_changed;    // a file was listed or ended; a stop
  std::condition_variable m_slotFreed;  // a file ended (one waiter); a stop
  _IFromHttpSplitDownloader* m_pOwner = nullptr;
  std::vector<SplitFile> m_files;
  std::string m_strFolder;
  uint32_t m_nAddress = 0;
  uint32_t m_nWorkers = 0;
  size_t m_nNext = 0;  // the next file to open
  bool m_bStopping = false;
  bool m_bFailed = false;  // a file failed: no further file is opened
  // Lent to the files' writers; declared before the downloaders, which give
  // their buffers back.
  CRunBuffers m_buffers;
  // A downloader and what the pool knows of the file it has.
  struct Slot {
    std::unique_ptr<CHttpSplitDownloader> download;
    bool busy = false;    // in use, being opened included
    bool listed = false;  // in m_inFlight
    uint64_t blocks = 0;  // of the file being downloaded
    uint64_t ticket = 0;  // counts the downloader's files
  };
  // One slot per file in flight (at most one per worker); `m_inFlight`
  // lists the downloaders whose first range is out, oldest first. The
  // downloaders stay until Reset, so that a worker may still call one it
  // listed.
  std::vector<Slot> m_slots;
  std::vector<CHttpSplitDownloader*> m_inFlight;
  DownloadPacing m_pacing;
  // Last, so that the workers are stopped before anything they use goes.
  CSplitWorkerSet m_workers;
};
