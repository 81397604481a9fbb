#pragma once
// Downloads the files of a game into a download folder: a check pass on its
// own thread finds what is on disk already (final files, finished
// ".vantexo2" files, partial ".vantexo" files), then one pool of workers
// (CSplitWorkerPool) fetches the missing files in their order, several
// small ones at once, and when all are present they take their final names
// (each rename checked, each file given its mode: 0755 for the program,
// 0644 otherwise, less the umask). The installed files stay under their
// names until then, so the game survives a stop, a failure or a kill.
// Before the first transfer the free space of the folder must cover what is
// missing. A failure carries its cause (GetStopCause).
//
// Threads: Start, Reset, the accessors and every call of the owner run on
// the user-interface thread. The check thread and the pool's workers only
// post to the downloader's own message target, which hands their results
// to the user-interface thread in order; Reset destroys the target,
// dropping what is still queued.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/CBCriticalSection.h"
#include "base/CBThread.h"
#include "base/StopCause.h"
#include "downloads/CDownloadFileEntry.h"
#include "downloads/CHttpSplitDownloader.h"
#include "downloads/CSplitWorkerPool.h"
#include "downloads/_IFromHttpSplitDownloader.h"
#include "downloads/_IFromMultiFileDownloader.h"
#include "platform/uiloop.h"

class CGameInfo;
class CIHttpSession;

inline constexpr int kDefaultStallTimeoutSec = 300;

class CMultiFileDownloader : public _IFromHttpSplitDownloader {
 public:
  CMultiFileDownloader() = default;
  ~CMultiFileDownloader() override;
  CMultiFileDownloader(const CMultiFileDownloader&) = delete;
  CMultiFileDownloader& operator=(const CMultiFileDownloader&) = delete;

  // Takes its own copy of what it needs from `info`. With `freshStart`,
  // partial and finished files are thrown away first.
  bool Start(_IFromMultiFileDownloader* owner, const CGameInfo& info, const std::string& folder,
             bool freshStart);
  // The check pass alone: the owner hears (0, 0) when it is over and
  // nothing is fetched; Files() then tells what was found.
  bool StartCheckOnly(_IFromMultiFileDownloader* owner, const CGameInfo& info,
                      const std::string& folder);
  // What the check pass has looked at so far: whole files, and their bytes.
  // Any thread.
  uint32_t GetCheckedFiles() const { return m_nCheckedFiles.load(); }
  uint64_t GetCheckedBytes() const { return m_nCheckedBytes.load(); }
  // Stops the check pass and the workers, whose bytes are then all counted;
  // the accessors keep their values until Reset. UI thread.
  void StopWorkers();
  // Stops everything and returns to idle. UI thread.
  void Reset();
  // Why the last failure message came; kUnspecified before any.
  StopCause GetStopCause() const { return m_cause; }
  // The first file whose download failed (its URL, empty when none) and
  // the HTTP status that refused it (0 when none did).
  struct FailedFile {
    std::string url;
    int32_t status = 0;
  };
  FailedFile GetFailedFile() const;
  // What the check pass found the missing files need and the folder's file
  // system has free, in bytes (kNoSpace tells these).
  uint64_t GetSpaceNeeded() const { return m_nSpaceNeeded; }
  uint64_t GetSpaceFree() const { return m_nSpaceFree; }

  // The file to run after the download: the first entry marked so.
  bool GetExecutablePath(std::string& path) const;
  uint64_t GetCurrentBytes() const;
  // Milliseconds since a byte of the download last arrived (the largest
  // value while nothing is being fetched).
  uint32_t MillisSinceLastByte() const;
  uint64_t GetTotalSize() const { return m_nTotalSize; }
  uint64_t GetFoundBytes() const { return m_nFoundBytes; }
  uint32_t GetStartTime() const { return m_dwStartTime; }
  // Non-zero while a download is set up.
  uint32_t GetWorkerCount() const { return m_nWorkers; }
  uint32_t GetGameId() const { return m_nGameId; }
  uint32_t GetServerAddress() const { return m_dwAddress; }
  uint32_t IsAddressGiven() const { return m_bAddressGiven; }
  const std::vector<std::unique_ptr<CDownloadFileEntry>>& Files() const { return m_files; }

  // Seconds without a received byte after which a file's download ends as
  // failed (1, 1) with kHostUnreachable; 0 = never. Set before Start.
  void SetStallTimeout(uint32_t seconds) { m_nStallTimeoutMs = uint64_t{seconds} * 1000; }
  // The whole download's bandwidth in bytes per second (0 = unlimited),
  // asked for at Start and once a second until Reset. UI thread.
  void SetRateLimitSource(std::function<uint64_t()> source) {
    m_rateLimitSource = std::move(source);
  }
  // _IFromHttpSplitDownloader, on a worker thread: posted on.
  void IFromHttpSplitDownloader_OnMessage(CHttpSplitDownloader* downloader,
                                          SplitResult code) override;
  // UI thread, posted by the check pass and by each file's downloader.
  void OnCheckPassEnded();
  void OnFileEnded(SplitResult code, StopCause cause);

 private:
  void CheckFiles(CTBThread<CMultiFileDownloader>* thread);
  bool CheckEntry(CDownloadFileEntry& entry, CTBThread<CMultiFileDownloader>* thread);
  // An installed file that no longer matches and has a block signature:
  // the partial file gets what the installed copy holds of the new one.
  void PrepareUpdate(CDownloadFileEntry& entry, const std::string& final,
                     const std::string& partial, CTBThread<CMultiFileDownloader>* thread);
  static bool IsVerified(const std::string& path, const CDownloadFileEntry& entry,
                         CTBThread<CMultiFileDownloader>* thread);
  bool CheckFreeSpace();
  uint64_t HeldBytes(const CDownloadFileEntry& entry) const;
  StopCause CheckCopies();
  // The first failed file is kept (any thread).
  void RecordFailedFile(const std::string& url, int32_t status);
  static void GiveMode(const std::string& path, const CDownloadFileEntry& entry);
  // After the check pass: the pool starts on the missing files, or the
  // game is finished at once.
  void StartFetching();
  void FinishGame();
  // No two entries share a file name.
  bool NamesAreUnique() const;
  // The final renames; false (with the cause set) when one failed.
  bool PlaceFinalFiles();
  void Fail(SplitResult code, StopCause cause);
  void Send(MultiFileMessage kind, SplitResult code);
  // Every second: the rate limit and the stall watch.
  void OnPaceTimer();

  _IFromMultiFileDownloader* m_pOwner = nullptr;
  std::string m_strFolder;
  // Files the pool was given, and those of them in place as finished
  // (counted by the workers: only the last one's result is posted).
  size_t m_nFilesToFetch = 0;
  std::atomic<size_t> m_nFilesFetched{0};
  uint32_t m_bAllFetched = 0;
  CSplitWorkerPool m_pool;
  uint32_t m_dwStartTime = 0;
  uint64_t m_nBaseBytes = 0;
  uint64_t m_nFoundBytes = 0;
  uint64_t m_nTotalSize = 0;
  CTBThread<CMultiFileDownloader> m_checkThread;
  std::vector<std::unique_ptr<CDownloadFileEntry>> m_files;
  uint32_t m_nWorkers = 0;
  uint32_t m_dwAddress = 0;
  uint32_t m_bFreshStart = 0;
  uint32_t m_nGameId = 0;
  uint32_t m_bAddressGiven = 0;
  uint32_t m_bCheckOnly = 0;
  std::atomic<uint32_t> m_nCheckedFiles{0};
  std::atomic<uint64_t> m_nCheckedBytes{0};
  StopCause m_cause = StopCause::kUnspecified;
  // Set by the check pass: why the missing files cannot be fetched (the
  // free space, a file too large, a name too long), or kUnspecified.
  StopCause m_checkCause = StopCause::kUnspecified;
  uint64_t m_nSpaceNeeded = 0;
  uint64_t m_nSpaceFree = 0;
  // The folder's names as the check pass began, listed once: a name the
  // listing lacks needs no look-up (three failing look-ups a file were
  // most of the pass of a game of small files). Kept with ASCII letters
  // folded, so that a folder that ignores case is looked at wherever it
  // may hold the name; a name beyond ASCII is always looked up. Not
  // `listed`: every name is.
  struct Listing {
    bool listed = false;
    std::unordered_set<std::string> names;  // folded
    bool MayHave(const std::string& name) const;
  };
  Listing m_listing;
  // Written by the workers' result calls, read on the user-interface thread.
  mutable CBCriticalSection m_failLock;
  FailedFile m_failedFile;
  uint64_t m_nStallTimeoutMs = uint64_t{kDefaultStallTimeoutSec} * 1000;
  std::function<uint64_t()> m_rateLimitSource;
  // The check pass's connection while it fetches a signature, so that a
  // stop can cut it.
  std::mutex m_signatureLock;
  CIHttpSession* m_pSignatureSession = nullptr;
  // The hidden message window; exists from Start to Reset.
  std::unique_ptr<platform::MessageTarget> m_pWindow;
};
