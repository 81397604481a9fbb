#include "controller/Reporter.h"

#include <chrono>

#include "base/Settings.h"
#include "base/Trace.h"
#include "http/CHttpWorkData.h"
#include "platform/clock.h"
#include "reporting/EnvironmentDescription.h"
#include "reporting/ErrorQueue.h"
#include "reporting/ReportBodies.h"

namespace {

ReportIdentity Fields(const LauncherStatus& status) {
  return ReportIdentity{status.mid, status.sid, status.gid, status.version};
}

uint32_t ReportLimitMs(const LauncherStatus& status) {
  return status.startupFailed ? LauncherStatus::kFailedServerReportLimitMs : 0;
}

}  // namespace

void Reporter::ReportError(uint32_t code) {
  Trace("CVantexorDlg::ReportError(%d)", static_cast<int>(code));
  if (code != 0) QueueError(code);
  if (m_errorInFlight) return;
  uint32_t queued = GetQueuedError();
  if (queued == 0) return;
  std::string body = FormatErrorReport(Fields(m_status), static_cast<int32_t>(queued));
  m_errorInFlight = true;
  m_requests.RequestHttp(WorkKind::kErrorReport, 0, LogPageUrl(GetAppServer()), &body, nullptr,
                         ReportLimitMs(m_status));
}

void Reporter::OnErrorReportAnswered(bool delivered) {
  Trace("CVantexorDlg::OnHttpErrLog");
  m_errorInFlight = false;
  if (!delivered) return;
  DeleteQueuedErrors(1);
  ReportError(0);
}

void Reporter::ReportDownload(bool completed, int64_t bytesAtStart, int64_t bytesAtEnd,
                              uint32_t seconds) {
  std::string body =
      FormatDownloadReport(Fields(m_status), completed, bytesAtStart, bytesAtEnd, seconds);
  m_requests.RequestHttp(WorkKind::kDownloadReport, 0, LogPageUrl(GetAppServer()), &body);
}

// Blocks this thread, on an event and not a poll, until the report has gone
// or the wait has run out: the window is hidden by then and the loop ends
// after it.
void Reporter::SendCloseReport() {
  if (m_status.mid.empty()) return;
  uint32_t seconds = (platform::TickCount() - m_status.startTime) / 1000;
  std::string body = FormatCloseReport(Fields(m_status), seconds, DescribeEnvironment());
  {
    std::lock_guard<std::mutex> guard(m_closeLock);
    m_closeDone = false;
  }
  m_requests.RequestHttp(WorkKind::kCloseReport, 1, LogPageUrl(GetAppServer()), &body, nullptr,
                         ReportLimitMs(m_status));
  std::unique_lock<std::mutex> lock(m_closeLock);
  m_closeSent.wait_for(lock, std::chrono::milliseconds(kCloseReportWaitMs),
                       [this] { return m_closeDone; });
}

void Reporter::CloseReportSent() {
  {
    std::lock_guard<std::mutex> guard(m_closeLock);
    m_closeDone = true;
  }
  m_closeSent.notify_all();
}

bool Reporter::CloseReportDone() const {
  std::lock_guard<std::mutex> guard(m_closeLock);
  return m_closeDone;
}
