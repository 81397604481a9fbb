// Error reports to the log page and their queue.

#include "controller/CVantexorDlg.h"

#include "base/Trace.h"

void CVantexorDlg::ReportError(uint32_t code) {
  if (code != 0) Trace("CVantexorDlg::ReportError %u", code);
}

void CVantexorDlg::OnHttpErrLog(CHttpWorkData&) {}

void CVantexorDlg::ReportDownload(bool completed, uint64_t bytesAtStart, uint64_t bytesAtEnd,
                                  uint32_t seconds) {
  Trace("CVantexorDlg::ReportDownload %c %llu %llu %u", completed ? 'C' : 'S',
        static_cast<unsigned long long>(bytesAtStart), static_cast<unsigned long long>(bytesAtEnd),
        seconds);
}
