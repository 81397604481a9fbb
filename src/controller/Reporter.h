#pragma once
// Reports to the log page: the queued error reports, one in flight at a
// time; the download report; and the close report, which the close waits
// for. User-interface thread, but CloseReportSent (the second HTTP thread).

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "controller/ControllerFaces.h"
#include "controller/LauncherStatus.h"

class Reporter {
 public:
  Reporter(Requests& requests, const LauncherStatus& status)
      : m_requests(requests), m_status(status) {}

  // Queues the error (code 0: none) and sends the front of the queue when
  // no error report is in flight.
  void ReportError(uint32_t code);
  // The answer to the error report in flight; a failed one leaves its error
  // at the front, for the next attempt.
  void OnErrorReportAnswered(bool delivered);
  bool ErrorReportInFlight() const { return m_errorInFlight; }
  // For a download that ended in any way but by the session server's stop.
  void ReportDownload(bool completed, int64_t bytesAtStart, int64_t bytesAtEnd, uint32_t seconds);

  // Part of closing: sends the close report and waits until it has gone or
  // kCloseReportWaitMs have passed. Nothing without a session identity.
  void SendCloseReport();
  // The second HTTP thread has finished the close report, either way.
  void CloseReportSent();
  bool CloseReportDone() const;

  // How long the close waits for its report.
  static constexpr uint32_t kCloseReportWaitMs = 4000;

 private:
  Requests& m_requests;
  const LauncherStatus& m_status;
  bool m_errorInFlight = false;
  mutable std::mutex m_closeLock;
  std::condition_variable m_closeSent;
  bool m_closeDone = false;  // under m_closeLock
};
