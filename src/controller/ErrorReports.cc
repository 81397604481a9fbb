// Reports to the log page: the queued error reports, the download report and
// the close report.

#include "base/Settings.h"
#include "base/Trace.h"
#include "controller/CVantexorDlg.h"
#include "platform/clock.h"
#include "reporting/EnvironmentDescription.h"
#include "reporting/ErrorQueue.h"

namespace {

// How long the close waits for its report, polling once a millisecond.
constexpr uint32_t kCloseReportWaitMs = 4000;

}  // namespace

ReportIdentity CVantexorDlg::ReportFields() const {
  return ReportIdentity{m_strMid, m_strSid, m_strGid, m_version};
}

void CVantexorDlg::ReportError(uint32_t code) {
  Trace("CVantexorDlg::ReportError(%d)", static_cast<int>(code));
  if (code != 0) QueueError(code);
  if (m_bErrReportInFlight != 0) return;
  uint32_t queued = GetQueuedError();
  if (queued == 0) return;
  std::string body = FormatErrorReport(ReportFields(), static_cast<int32_t>(queued));
  m_bErrReportInFlight = 1;
  RequestHttp(WorkKind::kErrorReport, 0, LogPageUrl(GetAppServer()), &body, nullptr, m_strCookie,
              m_bStartupFailed ? kFailedServerReportLimitMs : 0);
}

void CVantexorDlg::OnHttpErrLog(CHttpWorkData& item) {
  Trace("CVantexorDlg::OnHttpErrLog");
  m_bErrReportInFlight = 0;
  // A failed report leaves its error at the front, for the next attempt.
  if (item.m_nResult < 0) return;
  DeleteQueuedErrors(1);
  ReportError(0);
}

void CVantexorDlg::ReportDownload(bool completed, int64_t bytesAtStart, int64_t bytesAtEnd,
                                  uint32_t seconds) {
  std::string body =
      FormatDownloadReport(ReportFields(), completed, bytesAtStart, bytesAtEnd, seconds);
  RequestHttp(WorkKind::kDownloadReport, 0, LogPageUrl(GetAppServer()), &body, nullptr,
              m_strCookie);
}

// Part of closing: blocks this thread until the report has gone or the wait
// has run out.
void CVantexorDlg::SendCloseReport() {
  if (m_strMid.empty()) return;
  uint32_t seconds = (platform::TickCount() - m_dwStartTime) / 1000;
  std::string body = FormatCloseReport(ReportFields(), seconds, DescribeEnvironment());
  m_bCloseReportDone.store(0);
  RequestHttp(WorkKind::kCloseReport, 1, LogPageUrl(GetAppServer()), &body, nullptr, m_strCookie,
              m_bStartupFailed ? kFailedServerReportLimitMs : 0);
  uint32_t requested = platform::TickCount();
  while (m_bCloseReportDone.load() == 0 && platform::TickCount() - requested < kCloseReportWaitMs) {
    platform::SleepMs(1);
  }
}
