// The course of a download: the downloader's messages, the progress ticks
// and the end of a download with its page event and report.

#include "controller/DownloadSession.h"

#include "base/Trace.h"
#include "controller/Reporter.h"
#include "documents/CGameInfo.h"
#include "downloads/DownloadEventTexts.h"
#include "http/CHttpWorkData.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kProgressPeriodMs = 200;
constexpr uint32_t kRateWindowMs = 30000;
// No byte for this long and the speed shown is 0, whatever the average
// says, so that a page can tell a stall at once.
constexpr uint32_t kSilentMs = 2000;

}  // namespace

void DownloadSession::IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader,
                                                         MultiFileMessage kind, SplitResult code) {
  Trace("CVantexorDlg::IFromMultiFileDownloader_OnMessage(%u, %d)", static_cast<unsigned>(kind),
        static_cast<int>(code));
  if (kind == kMultiFileChecked) {
    Trace("CVantexorDlg::IFromMultiFileDownloader_OnMessage 1");
    if (m_status.state == LauncherState::kPreparingDownload) {
      Trace("CVantexorDlg::IFromMultiFileDownloader_OnMessage 2");
      if (code == kSplitComplete) {
        Trace("CVantexorDlg::IFromMultiFileDownloader_OnMessage 3");
        uint64_t found = downloader->GetFoundBytes();
        uint64_t total = downloader->GetTotalSize();
        m_status.state = LauncherState::kDownloading;
        m_events.SendPageEvent("0", m_strDownloadId, "downloadStarted",
                               DownloadSizesText(m_status.gid, found, total));
        m_clUserSocket.Connect(this, m_status.config.sessionServer,
                               static_cast<uint16_t>(m_status.config.sessionPort));
        m_loop.SetTimer(kTimerId, kProgressPeriodMs);
        m_clRateMeter.Reset(kRateWindowMs);
      }
    }
    Trace("CVantexorDlg::IFromMultiFileDownloader_OnMessage 5");
  } else if (kind == kMultiFileEnded && code == kSplitComplete) {
    Trace("CVantexorDlg::IFromMultiFileDownloader_OnMessage 6");
    EndDownload(DownloadEnd::kCompleted, m_strDownloadId, m_status.gid, DownloadEndCode::kNone);
  } else if (kind == kMultiFileEnded) {
    Trace("CVantexorDlg::IFromMultiFileDownloader_OnMessage 7");
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_status.gid, DownloadEndCode::kNone,
                downloader->GetStopCause());
  }
}

void DownloadSession::EndDownload(DownloadEnd kind, const std::string& id, const std::string& gid,
                                  DownloadEndCode code, StopCause cause) {
  const LauncherState noted = m_status.state;
  m_status.state = LauncherState::kReady;
  if (noted == LauncherState::kDownloading) {
    m_loop.KillTimer(kTimerId);
    m_clUserSocket.Close();
    // The stopped workers write what they hold first, so that the last
    // progress, the event and the report count every byte on disk.
    m_clMultiDownloader.StopWorkers();
    SendDownloadProgress(false);
    uint64_t total = m_clMultiDownloader.GetTotalSize();
    uint64_t found = m_clMultiDownloader.GetFoundBytes();
    uint64_t current = m_clMultiDownloader.GetCurrentBytes();
    uint32_t elapsed = platform::TickCount() - m_clMultiDownloader.GetStartTime();
    std::string executable;
    m_clMultiDownloader.GetExecutablePath(executable);
    m_clMultiDownloader.Reset();
    switch (kind) {
      case DownloadEnd::kStoppedByPage:
        m_events.SendPageEvent("0", id, "downloadStopped", DownloadSizesText(gid, current, total));
        break;
      case DownloadEnd::kFailed:
        m_events.SendPageEvent("2", id, "downloadStopped", DownloadErrorText(cause));
        break;
      case DownloadEnd::kStoppedBySession:
        m_events.SendPageEvent("10000", id, "downloadStopped", DownloadGidText(gid));
        break;
      case DownloadEnd::kCompleted:
        m_events.SendPageEvent("0", id, "downloadCompleted",
                               DownloadCompletedText(gid, executable));
        break;
    }
    if (kind != DownloadEnd::kStoppedBySession) {
      m_reporter.ReportDownload(kind == DownloadEnd::kCompleted, static_cast<int64_t>(found),
                                static_cast<int64_t>(current), elapsed / 1000);
    }
  } else if (noted == LauncherState::kPreparingDownload) {
    // The game information or its host's look-up may still be on the way
    // (a server that trickles its answer): cancelled, so that the next
    // download's request does not wait behind it.
    m_pPendingGameInfo.reset();
    m_requests.CancelKind(WorkKind::kGameInfo);
    m_requests.CancelKind(WorkKind::kHostLookup);
    m_clMultiDownloader.Reset();
    if (kind == DownloadEnd::kFailed && code != DownloadEndCode::kNone) {
      m_events.SendPageEvent(std::to_string(static_cast<uint32_t>(code)), id, "downloadStarted",
                             "");
    }
  } else if (noted == LauncherState::kReady) {
    if (kind == DownloadEnd::kStoppedByPage) m_events.SendPageEvent("1", id, "downloadStopped", "");
  } else {
    // Start-up is not over: the state stays where it was.
    m_status.state = noted;
  }
}

void DownloadSession::SendDownloadProgress(bool reportSpeed) {
  if (!IsSetUp() || m_clMultiDownloader.GetTotalSize() == 0) return;
  uint64_t current = m_clMultiDownloader.GetCurrentBytes();
  uint64_t found = m_clMultiDownloader.GetFoundBytes();
  if (current < found) current = found;
  m_clRateMeter.AddSample(platform::TickCount(), current);
  int32_t speed = m_clRateMeter.Rate();
  if (m_clMultiDownloader.MillisSinceLastByte() >= kSilentMs) speed = 0;
  m_events.SendPageEvent(
      "0", m_strDownloadId, "downloadProgress",
      DownloadProgressText(m_status.gid, current, m_clMultiDownloader.GetTotalSize(), speed));
  if (reportSpeed && m_clUserSocket.GetState() == CUserSocket::kEstablished) {
    m_clUserSocket.SendDownloadState(static_cast<uint32_t>(speed < 0 ? 0 : speed));
  }
}
