// Error reports to the log page and their queue.

#include "controller/CVantexorDlg.h"

#include "base/Trace.h"

void CVantexorDlg::ReportError(uint32_t code) {
  if (code != 0) Trace("CVantexorDlg::ReportError %u", code);
}

void CVantexorDlg::OnHttpErrLog(CHttpWorkData&) {}
