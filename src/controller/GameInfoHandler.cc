// The game information document of a download.

#include <string>

#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "http/CBSocket.h"

void CVantexorDlg::OnHttpXmlGameInfo(CHttpWorkData& item, uint16_t param) {
  Trace("CVantexorDlg::OnHttpXmlGameInfo");
  // A download stopped while its game information was on the way has ended
  // already: its answer neither starts it nor ends a later preparation.
  if (m_nState != LauncherState::kPreparingDownload ||
      GameInfoRequestOf(param) != m_nGameInfoRequest) {
    Trace("CVantexorDlg::OnHttpXmlGameInfo stale");
    return;
  }
  const uint16_t freshStart = IsFreshStartParam(param) ? 1 : 0;
  if (item.m_nResult < 0) {
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_strGid, DownloadEndCode::kRequestFailed);
    return;
  }
  Trace("CVantexorDlg::OnHttpXmlGameInfo 1");
  // The body is followed by zero bytes; a copy makes sure of one.
  std::string text(item.m_response.begin(), item.m_response.end());
  CGameInfo info;
  if (!info.Read(text.c_str(), ResolveHost)) {
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_strGid, DownloadEndCode::kUnreadable);
    return;
  }
  Trace("CVantexorDlg::OnHttpXmlGameInfo 2");
  if (info.m_bNotAvailable != 0) {
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_strGid, DownloadEndCode::kNotAvailable);
    return;
  }
  if (!MultiFileDownloaderIdle()) return;
  Trace("CVantexorDlg::OnHttpXmlGameInfo 3");
  if (!StartMultiFileDownloader(info, freshStart)) {
    Trace("CVantexorDlg::OnHttpXmlGameInfo 4");
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_strGid, DownloadEndCode::kStartFailed);
  } else {
    Trace("CVantexorDlg::OnHttpXmlGameInfo 5");
  }
  // The record goes here; the downloader keeps copies of what it needs.
}
