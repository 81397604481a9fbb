// The page commands downloadStart, downloadStop, getStatus and getUserFile,
// and the request for the game information that starts a download.

#include "controller/CVantexorDlg.h"

#include "base/Settings.h"
#include "base/Trace.h"
#include "downloads/UserFileList.h"
#include "system/DownloadFolder.h"
#include "system/DownloadRateLimit.h"

void CVantexorDlg::RegisterDownloadCommands() {
  m_commands.Register("downloadStart", [this](const CommandArgs& args) {
    const std::string& init = args.Param("INIT");
    OnBrowserButtonDownload(args.Id(), args.Param("GID"), init.empty() ? '\0' : init[0]);
  });
  m_commands.Register("downloadStop", [this](const CommandArgs& args) {
    EndDownload(DownloadEnd::kStoppedByPage, args.Id(), args.Param("GID"), DownloadEndCode::kNone);
  });
  m_commands.Register("getStatus", [this](const CommandArgs& args) {
    bool busy =
        m_nState == LauncherState::kPreparingDownload || m_nState == LauncherState::kDownloading;
    SendPageEvent("0", args.Id(), "getStatus", busy ? "{inProgress:\"Y\"}" : "{inProgress:\"N\"}");
  });
  m_commands.Register("getUserFile", [this](const CommandArgs& args) {
    if (m_nState != LauncherState::kReady) {
      SendPageEvent("1", args.Id(), "getUserFile", "");
      return;
    }
    std::string data;
    uint32_t result = ListUserFiles(m_strDownloadFolder, data);
    SendPageEvent(std::to_string(result), args.Id(), "getUserFile", data);
  });
}

void CVantexorDlg::OnBrowserButtonDownload(const std::string& id, const std::string& gid,
                                           char init) {
  Trace("CVantexorDlg::OnBrowserButtonDownload");
  // While a folder chooser or a move of the files is open, the download
  // would start in a folder that is about to change.
  if (m_nState != LauncherState::kReady || m_bFolderBusy || GameToolBusy()) {
    SendPageEvent("1", id, "downloadStarted", "");
    return;
  }
  m_strDownloadId = id;
  // The folder chooser is modal: the loop runs meanwhile and a second
  // downloadStart may arrive; it finds the state still ready, so the state
  // is checked again once the folder is settled.
  m_bFolderBusy = true;
  bool settled = SettleDownloadFolder(*m_window, m_strDownloadFolder);
  m_bFolderBusy = false;
  if (m_bEnded) return;  // closed while the chooser was open: no page to answer
  if (!settled) {
    SendPageEvent("2", id, "downloadStarted", "");
    return;
  }
  if (m_nState != LauncherState::kReady) {
    SendPageEvent("1", id, "downloadStarted", "");
    return;
  }
  m_strDownloadId = id;
  m_strGid = gid;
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

void CVantexorDlg::RequestGameInfo(const std::string& gid, bool freshStart) {
  if (m_nState != LauncherState::kReady) return;
  m_nState = LauncherState::kPreparingDownload;
  m_nGameInfoRequest = static_cast<uint16_t>((m_nGameInfoRequest + 1) & kGameInfoRequestMask);
  RequestHttp(WorkKind::kGameInfo, GameInfoParam(m_nGameInfoRequest, freshStart),
              GameInfoUrlFor(gid), nullptr, nullptr, m_strCookie);
}

std::string CVantexorDlg::GameInfoUrlFor(const std::string& gid) const {
  return m_strGameInfoUrl + "&GID=" + EscapeQueryValue(gid);
}

bool CVantexorDlg::MultiFileDownloaderIdle() const {
  return !DownloadIsSetUp();
}

bool CVantexorDlg::StartMultiFileDownloader(const CGameInfo& info, uint16_t freshStart) {
  // Seconds without a byte before the download ends; 0 never, and a
  // negative value is a mistake that keeps the default.
  int stall = ReadSettingsInt("APP", "STALLTIMEOUT", kDefaultStallTimeoutSec);
  m_clMultiDownloader.SetStallTimeout(
      static_cast<uint32_t>(stall < 0 ? kDefaultStallTimeoutSec : stall));
  m_clMultiDownloader.SetRateLimitSource(&LoadDownloadRateLimit);
  return m_clMultiDownloader.Start(this, info, m_strDownloadFolder, freshStart != 0);
}
