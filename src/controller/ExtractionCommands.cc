// The page commands appExtractFile.

#include "controller/CVantexorDlg.h"
#include "extraction/ExtractRequest.h"

void CVantexorDlg::RegisterExtractionCommands() {
  m_commands.Register("appExtractFile", [this](const CommandArgs& args) {
    const std::string& id = args.Id();
    std::vector<std::string> paths = SplitArchivePaths(args.Param("FILE"));
    if (paths.empty()) {
      SendPageEvent("2", id, "appExtractFileStarted", "");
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
      m_msgTarget.SetTimer(kExtractWaitTimerId, kExtractWaitPollMs);
      return;
    }
    StartExtraction(paths, args.Param("PATH"));
  });
}

void CVantexorDlg::StartExtraction(const std::vector<std::string>& paths,
                                   const std::string& destination) {
  // On success the page hears of the start from the job's own events.
  if (!m_extrZip.Extract(paths, destination, this))
    SendPageEvent("1", m_strExtractId, "appExtractFileStarted", "");
}

void CVantexorDlg::OnExtractWaitTimer() {
  if (m_extrZip.IsAlive()) return;
  m_msgTarget.KillTimer(kExtractWaitTimerId);
  // Behind everything the old worker posted: its news is dropped on the way.
  PostMessage(WM_VANTEXOR, UM_EXTRACT_RESUME, 0);
}

void CVantexorDlg::OnExtractResume() {
  if (!m_pendingExtract) return;
  PendingExtraction next = std::move(*m_pendingExtract);
  m_pendingExtract.reset();
  StartExtraction(next.paths, next.destination);
}
