// Requests to the two HTTP work threads and the hand-over of their finished items.

#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "controller/DownloadSession.h"
#include "controller/GameTools.h"
#include "controller/Reporter.h"
#include "controller/StartupSequence.h"
#include "controller/UpdateSession.h"
#include "http/CHttpWork.h"

namespace {

// The body as the trace shows it: the session identifier masked, since
// report bodies carry it and the trace is plain text on the console.
std::string BodyForTrace(const std::string& body) {
  return MaskNamedValues(body, '&', "", "SID");
}

bool IsReportKind(WorkKind kind) {
  return kind == WorkKind::kErrorReport || kind == WorkKind::kDownloadReport ||
         kind == WorkKind::kCloseReport;
}

}  // namespace

void CVantexorDlg::RequestHttp(WorkKind kind, uint16_t param, const std::string& url,
                               const std::string* body, const std::string* path, uint32_t limitMs) {
  Trace("RequestHttp(%s)", url.c_str());
  if (body != nullptr) Trace("\t%s", BodyForTrace(*body).c_str());
  auto item = std::make_unique<CHttpWorkData>();
  item->SetKind(kind, param);
  item->m_strUrl = url;
  if (body != nullptr) item->m_strBody = *body;
  // The cookie stays empty: the browser holds the portal's cookies.
  if (path != nullptr) item->m_strPath = *path;
  item->m_dwLimitMs = limitMs;
  (IsReportKind(kind) ? *m_http2 : *m_http1).AddWork(std::move(item));
}

void CVantexorDlg::CancelKind(WorkKind kind) {
  m_http1->CancelKind(kind);
}

void CVantexorDlg::OnHttp1Done() {
  while (std::unique_ptr<CHttpWorkData> item = m_http1->PopDone()) {
    switch (item->Kind()) {
      case WorkKind::kConfig:
        m_startup->OnConfigAnswer(*item);
        break;
      case WorkKind::kBackground:
        m_startup->OnBackgroundAnswer(*item);
        break;
      case WorkKind::kGameInfo:
        m_downloads->OnGameInfoAnswer(*item);
        break;
      case WorkKind::kUpdate:
        m_updates->OnUpdateAnswer(*item);
        break;
      case WorkKind::kHostLookup:
        m_downloads->OnHostLookupAnswer(*item);
        break;
      case WorkKind::kGameToolInfo:
        m_gameTools->OnGameToolInfo(*item);
        break;
      default:
        break;
    }
  }
}

void CVantexorDlg::OnHttp2Done() {
  while (std::unique_ptr<CHttpWorkData> item = m_http2->PopDone()) {
    if (item->Kind() == WorkKind::kErrorReport)
      m_reporter->OnErrorReportAnswered(item->m_nResult >= 0);
  }
}
