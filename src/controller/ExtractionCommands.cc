// The page command appExtractFile, and a job that waits for the worker
// before it.

#include "bridge/CCommandTable.h"
#include "controller/ExtractionSession.h"
#include "extraction/ExtractRequest.h"

ExtractionSession::ExtractionSession(PageEvents& events, LauncherLoop& loop)
    : m_events(events), m_loop(loop) {}

ExtractionSession::~ExtractionSession() = default;

void ExtractionSession::RegisterCommands(CCommandTable& commands) {
  commands.Register("appExtractFile", [this](const CommandArgs& args) {
    const std::string& id = args.Id();
    std::vector<std::string> paths = SplitArchivePaths(args.Param("FILE"));
    if (paths.empty()) {
      m_events.SendPageEvent("2", id, "appExtractFileStarted", "");
      return;
    }
    m_strExtractId = id;
    if (m_extrZip.IsAlive()) {
      // The earlier worker may be deep in opening an archive, which no
      // stop request interrupts: it is asked to stop, and the new job
      // starts through the loop once it has ended, never by waiting here.
      // A request that comes meanwhile takes this one's place.
      m_extrZip.RequestStop();
      m_pendingExtract = PendingExtraction{std::move(paths), args.Param("PATH")};
      m_loop.SetTimer(kExtractWaitTimerId, kExtractWaitPollMs);
      return;
    }
    StartExtraction(paths, args.Param("PATH"));
  });
}

void ExtractionSession::StartExtraction(const std::vector<std::string>& paths,
                                        const std::string& destination) {
  // On success the page hears of the start from the job's own events.
  if (!m_extrZip.Extract(paths, destination, this))
    m_events.SendPageEvent("1", m_strExtractId, "appExtractFileStarted", "");
}

void ExtractionSession::OnWaitTimer() {
  if (m_extrZip.IsAlive()) return;
  m_loop.KillTimer(kExtractWaitTimerId);
  // Behind everything the old worker posted: its news is dropped on the way.
  m_loop.PostTask([this] { OnResume(); });
}

void ExtractionSession::OnResume() {
  if (!m_pendingExtract) return;
  PendingExtraction next = std::move(*m_pendingExtract);
  m_pendingExtract.reset();
  StartExtraction(next.paths, next.destination);
}

bool ExtractionSession::StopAtClose(uint32_t waitMs) {
  m_loop.KillTimer(kExtractWaitTimerId);
  m_pendingExtract.reset();
  m_extrZip.RequestStop();
  return m_extrZip.Stop(waitMs);
}
