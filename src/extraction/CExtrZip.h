#pragma once
// The extraction job: unpacks a list of ZIP archives into one folder on its
// own worker thread, first opening every archive to learn the total size,
// then writing the entries, and tells its target (the controller) of state
// changes and progress from the worker thread.
//
// Extract, the reads and the destructor run on the user-interface thread.
// The lock guards the three sizes; state and result are atomics written by
// the worker (and by Extract while no worker runs) and read without a lock.
// A new Extract waits for an earlier worker to end before it replaces the
// archive list, so the list is never changed under a running worker.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/CBCriticalSection.h"
#include "base/CBThread.h"
#include "base/StopCause.h"
#include "extraction/CExtrZipFile.h"
#include "extraction/IFromExtrZip.h"
#include "extraction/IFromExtrZipFile.h"

// Where a job has got to.
enum class ExtractState : int {
  kIdle = 0,
  kRequested = 1,
  kOpening = 2,     // the worker opens every archive to learn the total size
  kExtracting = 3,  // the entries are being written
  kCompleted = 4,
};

// How a job ended; a job that has not ended has kOk.
enum class ExtractResult : int {
  kOk = 0,
  kStoppedBeforeOpening = 1,
  kStoppedWhileOpening = 2,
  kOpenFailed = 3,
  kStoppedBetweenArchives = 4,
  kExtractFailed = 5,
  kNoSpace = 6,  // the entries' sizes exceed the destination's free space
};

class CExtrZip : public CBThread, public IFromExtrZipFile {
 public:
  CExtrZip() = default;
  ~CExtrZip() override;  // stops the worker and waits for it without a limit

  // Starts a job over `paths` into `destination`; false only when `paths`
  // is empty. An earlier worker that is still alive is asked to stop and
  // waited for first; its remaining notifications are dropped.
  bool Extract(const std::vector<std::string>& paths, const std::string& destination,
               IFromExtrZip* target);

  void GetProgress(uint64_t& current, uint64_t& total);
  ExtractState State() const { return m_nState.load(); }
  ExtractResult Result() const { return m_nResult.load(); }
  // Why a job with a result other than 0 ended; set before that result.
  StopCause Cause() const { return m_eCause.load(); }
  bool IsActive() const { return State() != ExtractState::kIdle; }

  // IFromExtrZipFile, worker thread.
  bool OnExtrZipFileProgress(uint64_t archiveProgress) override;
  // IFromExtrZipFile, any thread of the job.
  bool OnExtrZipFileContinue() override { return IsRunning(); }

 protected:
  void Run() override;

 private:
  ExtractResult RunJob();
  void CloseArchives();
  ExtractResult Fail(ExtractResult result, StopCause cause);
  bool FitsDestination(uint64_t jobTotal) const;
  void Notify(ExtrZipMessage kind);
  void SetStateAndNotify(ExtractState state);

  std::vector<std::unique_ptr<CExtrZipFile>> m_files;
  CBCriticalSection m_lock;
  std::atomic<IFromExtrZip*> m_pTarget{nullptr};
  std::string m_strDestination;
  uint64_t m_nTotalSize = 0;
  uint64_t m_nCompletedSize = 0;
  uint64_t m_nCurrentSize = 0;
  std::atomic<ExtractState> m_nState{ExtractState::kIdle};
  std::atomic<ExtractResult> m_nResult{ExtractResult::kOk};
  std::atomic<StopCause> m_eCause{StopCause::kUnspecified};
};
