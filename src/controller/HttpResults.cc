// Requests to the two HTTP work threads and the hand-over of their finished items.

#include "base/Trace.h"
#include "controller/CVantexorDlg.h"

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
                               const std::string* body, const std::string* path,
                               const std::string& cookie, uint32_t limitMs) {
  Trace("RequestHttp(%s)", url.c_str());
  if (body != nullptr) Trace("\t%s", BodyForTrace(*body).c_str());
  auto item = std::make_unique<CHttpWorkData>();
  item->SetKind(kind, param);
  item->m_strUrl = url;
  if (body != nullptr) item->m_strBody = *body;
  item->m_strCookie = cookie;
  if (path != nullptr) item->m_strPath = *path;
  item->m_dwLimitMs = limitMs;
  (IsReportKind(kind) ? m_clHttp2 : m_clHttp1).AddWork(std::move(item));
}

// Worker thread: only hands over.
void CVantexorDlg::OnHttpWork(CHttpWork& work, CHttpWorkData& item) {
  if (&work == &m_clHttp1) {
    PostMessage(WM_VANTEXOR, UM_HTTP1_DONE, 0);
  } else if (item.Kind() == WorkKind::kCloseReport) {
    m_bCloseReportDone.store(1);
  } else {
    PostMessage(WM_VANTEXOR, UM_HTTP2_DONE, 0);
  }
}

void CVantexorDlg::OnHttp1Done() {
  while (std::unique_ptr<CHttpWorkData> item = m_clHttp1.PopDone()) {
    switch (item->Kind()) {
      case WorkKind::kConfig:
        OnHttpXmlConfig(*item);
        break;
      case WorkKind::kBackground:
        OnHttpImgBg(*item);
        break;
      case WorkKind::kGameInfo:
        OnHttpXmlGameInfo(*item, item->Param());
        break;
      case WorkKind::kUpdate:
        OnHttpVersionApp(*item);
        break;
      case WorkKind::kHostLookup:
        OnHttpHostLookup(*item, item->Param());
        break;
      case WorkKind::kGameToolInfo:
        OnHttpGameToolInfo(*item, item->Param());
        break;
      default:
        break;
    }
  }
}

void CVantexorDlg::OnHttp2Done() {
  while (std::unique_ptr<CHttpWorkData> item = m_clHttp2.PopDone()) {
    if (item->Kind() == WorkKind::kErrorReport) OnHttpErrLog(*item);
  }
}
