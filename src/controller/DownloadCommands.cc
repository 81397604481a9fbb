// The page commands downloadStart, downloadStop, getStatus and getUserFile,
// and the request for the game information that starts a download.

#include "controller/DownloadSession.h"

#include "base/Settings.h"
#include "base/Trace.h"
#include "bridge/CCommandTable.h"
#include "controller/Reporter.h"
#include "documents/CGameInfo.h"
#include "downloads/UserFileList.h"
#include "http/CHttpWorkData.h"
#include "system/DownloadFolder.h"
#include "system/DownloadRateLimit.h"

DownloadSession::DownloadSession(platform::IWindow& window, PageEvents& events, Requests& requests,
                                 Reporter& reporter, LauncherLoop& loop, LauncherStatus& status)
    : m_window(window),
      m_events(events),
      m_requests(requests),
      m_reporter(reporter),
      m_loop(loop),
      m_status(status) {}

DownloadSession::~DownloadSession() = default;

void DownloadSession::RegisterCommands(CCommandTable& commands) {
  commands.Register("downloadStart", [this](const CommandArgs& args) {
    const std::string& init = args.Param("INIT");
    OnBrowserButtonDownload(args.Id(), args.Param("GID"), init.empty() ? '\0' : init[0]);
  });
  commands.Register("downloadStop", [this](const CommandArgs& args) {
    EndDownload(DownloadEnd::kStoppedByPage, args.Id(), args.Param("GID"), DownloadEndCode::kNone);
  });
  commands.Register("getStatus", [this](const CommandArgs& args) {
    bool busy = m_status.Downloading();
    m_events.SendPageEvent("0", args.Id(), "getStatus",
                           busy ? "{inProgress:\"Y\"}" : "{inProgress:\"N\"}");
  });
  commands.Register("getUserFile", [this](const CommandArgs& args) {
    if (m_status.state != LauncherState::kReady) {
      m_events.SendPageEvent("1", args.Id(), "getUserFile", "");
      return;
    }
    std::string data;
    uint32_t result = ListUserFiles(m_status.downloadFolder, data);
    m_events.SendPageEvent(std::to_string(result), args.Id(), "getUserFile", data);
  });
}

void DownloadSession::OnBrowserButtonDownload(const std::string& id, const std::string& gid,
                                              char init) {
  Trace("CVantexorDlg::OnBrowserButtonDownload");
  // While a folder chooser or a move of the files is open, the download
  // would start in a folder that is about to change.
  if (m_status.state != LauncherState::kReady || m_status.folderBusy ||
      (m_folderJobBusy && m_folderJobBusy())) {
    m_events.SendPageEvent("1", id, "downloadStarted", "");
    return;
  }
  m_strDownloadId = id;
  // The folder chooser is modal: the loop runs meanwhile and a second
  // downloadStart may arrive; it finds the state still ready, so the state
  // is checked again once the folder is settled.
  m_status.folderBusy = true;
  bool settled = SettleDownloadFolder(m_window, m_status.downloadFolder);
  m_status.folderBusy = false;
  if (m_status.ended) return;  // closed while the chooser was open: no page to answer
  if (!settled) {
    m_events.SendPageEvent("2", id, "downloadStarted", "");
    return;
  }
  if (m_status.state != LauncherState::kReady) {
    m_events.SendPageEvent("1", id, "downloadStarted", "");
    return;
  }
  m_strDownloadId = id;
  m_status.gid = gid;
  RequestGameInfo(gid, init == 'Y');
}

namespace {

// The game identifier comes from the page: in the query it stays one value,
// whatever it holds (an "&", a blank or a line break would change the
// request). Identifiers of letters and digits go out unchanged.
std::string EscapeQueryValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

void DownloadSession::RequestGameInfo(const std::string& gid, bool freshStart) {
  if (m_status.state != LauncherState::kReady) return;
  m_status.state = LauncherState::kPreparingDownload;
  m_nGameInfoRequest = static_cast<uint16_t>((m_nGameInfoRequest + 1) & kGameInfoRequestMask);
  m_requests.RequestHttp(WorkKind::kGameInfo, GameInfoParam(m_nGameInfoRequest, freshStart),
                         GameInfoUrlFor(gid));
}

std::string DownloadSession::GameInfoUrlFor(const std::string& gid) const {
  return m_status.config.gameInfoUrl + "&GID=" + EscapeQueryValue(gid);
}

bool DownloadSession::StartMultiFileDownloader(const CGameInfo& info, uint16_t freshStart) {
  // Seconds without a byte before the download ends; 0 never, and a
  // negative value is a mistake that keeps the default.
  int stall = ReadSettingsInt("APP", "STALLTIMEOUT", kDefaultStallTimeoutSec);
  m_clMultiDownloader.SetStallTimeout(
      static_cast<uint32_t>(stall < 0 ? kDefaultStallTimeoutSec : stall));
  m_clMultiDownloader.SetRateLimitSource(&LoadDownloadRateLimit);
  return m_clMultiDownloader.Start(this, info, m_status.downloadFolder, freshStart != 0);
}
