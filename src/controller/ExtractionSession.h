#pragma once
// The extraction session: the page's appExtractFile, the job on its worker
// thread, and the job's news turned into page events on the user-interface
// thread. One job at a time; a request while an earlier worker still runs
// waits, through the loop, for that worker to end.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/StopCause.h"
#include "controller/ControllerFaces.h"
#include "extraction/CExtrZip.h"
#include "extraction/IFromExtrZip.h"

class CCommandTable;

// The job's state as the worker saw it when it changed.
struct ExtractSnapshot {
  ExtractState state;
  ExtractResult result;
  StopCause cause;
};

class ExtractionSession : public IFromExtrZip {
 public:
  ExtractionSession(PageEvents& events, LauncherLoop& loop);
  virtual ~ExtractionSession();
  ExtractionSession(const ExtractionSession&) = delete;
  ExtractionSession& operator=(const ExtractionSession&) = delete;

  void RegisterCommands(CCommandTable& commands);

  // On the extraction worker: only posts.
  void OnExtrZipMessage(ExtrZipMessage kind) override;
  // User-interface thread: the news posted above.
  void OnProgress();
  void OnStateChanged(const ExtractSnapshot& snapshot);

  // Timer kExtractWaitTimerId: polls for the earlier worker's end.
  void OnWaitTimer();
  // The close: the worker is asked to stop and waited for up to `waitMs`;
  // false when it still runs.
  bool StopAtClose(uint32_t waitMs);
  bool IsAlive() const { return m_extrZip.IsAlive(); }

  // The page's id of the extraction command under way (tests set it).
  std::string& ExtractId() { return m_strExtractId; }
  CExtrZip& Job() { return m_extrZip; }

  static constexpr uint32_t kExtractWaitTimerId = 2;
  static constexpr uint32_t kExtractWaitPollMs = 20;

 private:
  struct PendingExtraction {
    std::vector<std::string> paths;
    std::string destination;
  };
  void StartExtraction(const std::vector<std::string>& paths, const std::string& destination);
  void OnResume();

  PageEvents& m_events;
  LauncherLoop& m_loop;
  std::string m_strExtractId;
  std::atomic<uint32_t> m_dwExtractTick{0};  // last forwarded extraction progress
  std::optional<PendingExtraction> m_pendingExtract;
  CExtrZip m_extrZip;  // last: its worker ends before anything it posts to goes
};
