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

class CExtrZip : public CBThread, public IFromExtrZipFile {
 public:
  enum : int {
    kStateIdle = 0,
    kStateRequested = 1,
    kStateOpening = 2,
    kStateExtracting = 3,
    kStateCompleted = 4,
  };
  enum : int {
    kResultOk = 0,
    kResultStoppedBeforeOpening = 1,
    kResultStoppedWhileOpening = 2,
    kResultOpenFailed = 3,
    kResultStoppedBetweenArchives = 4,
    kResultExtractFailed = 5,
    kResultNoSpace = 6,  // the entries' sizes exceed the destination's free space
  };

  CExtrZip() = default;
  ~CExtrZip() override;  // stops the worker and waits for it without a limit

  // Starts a job over `paths` into `destination`; false only when `paths`
  // is empty. An earlier worker that is still alive is asked to stop and
  // waited for first; its remaining notifications are dropped.
  bool Extract(const std::vector<std::string>& paths, const std::string& destination,
               IFromExtrZip* target);

  void GetProgress(uint64_t& current, uint64_t& total);
  int State() const { return m_nState.load(); }
  int Result() const { return m_nResult.load(); }
  // Why a job with a result other than 0 ended; set before that result.
  StopCause Cause() const { return m_eCause.load(); }
  bool IsActive() const { return State() != kStateIdle; }

  // IFromExtrZipFile, worker thread.
  bool OnExtrZipFileProgress(uint64_t archiveProgress) override;
  // IFromExtrZipFile, any thread of the job.
  bool OnExtrZipFileContinue() override { return IsRunning(); }

 protected:
  void Run() override;

 private:
  int RunJob();
  int Fail(int result, StopCause cause);
  bool FitsDestination(uint64_t jobTotal) const;
  void Notify(int kind);
  void SetStateAndNotify(int state);

  std::vector<std::unique_ptr<CExtrZipFile>> m_files;
  CBCriticalSection m_lock;
  std::atomic<IFromExtrZip*> m_pTarget{nullptr};
  std::string m_strDestination;
  uint64_t m_nTotalSize = 0;
  uint64_t m_nCompletedSize = 0;
  uint64_t m_nCurrentSize = 0;
  std::atomic<int> m_nState{kStateIdle};
  std::atomic<int> m_nResult{kResultOk};
  std::atomic<StopCause> m_eCause{StopCause::kUnspecified};
};
