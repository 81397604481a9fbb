// The game information document of a download, and the look-up of its
// download host.

#include <cstring>
#include <string>

#include "base/Trace.h"
#include "controller/DownloadSession.h"
#include "documents/CGameInfo.h"
#include "http/CBSocket.h"
#include "http/CHttpWorkData.h"
#include "http/HttpProxy.h"

bool DownloadSession::IsCurrentGameInfoAnswer(uint16_t param) const {
  return m_status.state == LauncherState::kPreparingDownload &&
         GameInfoRequestOf(param) == m_nGameInfoRequest;
}

void DownloadSession::OnGameInfoAnswer(CHttpWorkData& item) {
  const uint16_t param = item.Param();
  Trace("CVantexorDlg::OnHttpXmlGameInfo");
  // A download stopped while its game information was on the way has ended
  // already: its answer neither starts it nor ends a later preparation.
  if (!IsCurrentGameInfoAnswer(param)) {
    Trace("CVantexorDlg::OnHttpXmlGameInfo stale");
    return;
  }
  const uint16_t freshStart = IsFreshStartParam(param) ? 1 : 0;
  if (item.m_nResult < 0) {
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_status.gid,
                DownloadEndCode::kRequestFailed);
    return;
  }
  Trace("CVantexorDlg::OnHttpXmlGameInfo 1");
  // The body is followed by zero bytes; a copy makes sure of one.
  std::string text(item.m_response.begin(), item.m_response.end());
  auto info = std::make_unique<CGameInfo>();
  if (!info->ReadWithoutLookup(text.c_str())) {
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_status.gid, DownloadEndCode::kUnreadable);
    return;
  }
  if (info->m_bNotAvailable == 0 && info->m_dwAddress == 0) {
    // Behind a proxy the proxy looks the name up; otherwise the first HTTP
    // thread does, so that a slow name server never holds the window.
    if (ProxyResolves(info->m_strHost)) {
      Trace("CVantexorDlg::OnHttpXmlGameInfo %s is looked up by the proxy",
            info->m_strLookupName.c_str());
      info->m_dwAddress = kResolveAtConnect;
    } else {
      m_pPendingGameInfo = std::move(info);
      m_requests.RequestHttp(WorkKind::kHostLookup, param, m_pPendingGameInfo->m_strLookupName);
      return;
    }
  }
  StartFromGameInfo(*info, freshStart);
}

void DownloadSession::OnHostLookupAnswer(CHttpWorkData& item) {
  const uint16_t param = item.Param();
  Trace("CVantexorDlg::OnHttpHostLookup");
  if (!IsCurrentGameInfoAnswer(param) || !m_pPendingGameInfo) {
    Trace("CVantexorDlg::OnHttpHostLookup stale");
    return;
  }
  std::unique_ptr<CGameInfo> info = std::move(m_pPendingGameInfo);
  if (item.m_nResult < 0 || item.m_response.size() < sizeof info->m_dwAddress) {
    info->m_nError = kGameInfoUnresolved;
    Trace("CVantexorDlg::OnHttpHostLookup err %u (%s)", static_cast<unsigned>(info->m_nError),
          info->m_strLookupName.c_str());
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_status.gid, DownloadEndCode::kUnreadable);
    return;
  }
  std::memcpy(&info->m_dwAddress, item.m_response.data(), sizeof info->m_dwAddress);
  StartFromGameInfo(*info, IsFreshStartParam(param) ? 1 : 0);
}

void DownloadSession::StartFromGameInfo(const CGameInfo& info, uint16_t freshStart) {
  Trace("CVantexorDlg::OnHttpXmlGameInfo 2");
  if (info.m_bNotAvailable != 0) {
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_status.gid,
                DownloadEndCode::kNotAvailable);
    return;
  }
  if (IsSetUp()) return;
  Trace("CVantexorDlg::OnHttpXmlGameInfo 3");
  if (!StartMultiFileDownloader(info, freshStart)) {
    Trace("CVantexorDlg::OnHttpXmlGameInfo 4");
    EndDownload(DownloadEnd::kFailed, m_strDownloadId, m_status.gid, DownloadEndCode::kStartFailed);
  } else {
    Trace("CVantexorDlg::OnHttpXmlGameInfo 5");
  }
  // The record goes with the caller; the downloader keeps copies of what
  // it needs.
}
