// The controller's side of the session link: the introduction once
// connected, the server's answers, and the error report when the link
// closes.

#include "controller/DownloadSession.h"

#include "base/Trace.h"
#include "controller/Reporter.h"
#include "reporting/ReportCodes.h"
#include "session/SessionMessages.h"

void DownloadSession::IFromUserSocket_OnConnect(CUserSocket* socket) {
  Trace("CVantexorDlg::IFromUserSocket_OnConnect() 1");
  socket->SendConnect(m_status.mid, m_status.sid, m_status.gid,
                      m_clMultiDownloader.GetServerAddress(),
                      m_clMultiDownloader.IsAddressGiven() != 0);
}

void DownloadSession::IFromUserSocket_OnClose(CUserSocket* socket, int) {
  switch (socket->GetState()) {
    case CUserSocket::kConnecting:
      m_reporter.ReportError(kReportSessionConnectFailed);
      break;
    case CUserSocket::kOpeningSent:
      m_reporter.ReportError(kReportSessionNotAccepted);
      break;
    case CUserSocket::kEstablished:
      m_reporter.ReportError(kReportSessionLinkLost);
      break;
    default:
      break;
  }
  Trace("CVantexorDlg::IFromUserSocket_OnClose() 1");
}

void DownloadSession::IFromUserSocket_OnPacketReceive(CUserSocket* socket, const uint8_t* packet,
                                                      uint32_t length) {
  uint16_t id = session::PacketId(packet);
  if (id == session::SCA_DCM_CONNECT) {
    if (auto answer = session::ReadConnectAnswer(packet, length)) {
      if (answer->status == 0) {
        socket->SetState(CUserSocket::kEstablished);
      } else {
        socket->CloseWithReason(CUserSocket::kReasonRefused);
      }
      return;
    }
  } else if (id == session::SCA_DCM_DOWNLOAD_STATE) {
    if (auto answer = session::ReadDownloadStateAnswer(packet, length)) {
      uint32_t running = m_clMultiDownloader.GetGameId();
      Trace("CVantexorDlg::IFromUserSocket_OnPacketReceive SCA_DCM_DOWNLOAD_STATE %d %d %d",
            static_cast<int>(answer->status), static_cast<int>(answer->gameId),
            static_cast<int>(running));
      if (answer->status == 0 && answer->gameId != running && IsSetUp()) {
        // Copies: EndDownload is given the texts it will also change.
        std::string downloadId = m_strDownloadId;
        std::string gid = m_status.gid;
        EndDownload(DownloadEnd::kStoppedBySession, downloadId, gid, DownloadEndCode::kSessionStop);
      }
      return;
    }
  }
  // Other messages, and answers too short to hold their fields.
  Trace("CVantexorDlg::IFromUserSocket_OnPacketReceive 3");
}
