#pragma once
// The three reports the launcher posts to the portal's log page: the close
// report, the download report and the error report. Pure formatting: every
// value goes in unchanged, without percent-encoding, as the log page expects.

#include <array>
#include <cstdint>
#include <string>

// What every report opens with.
struct ReportIdentity {
  std::string mid;
  std::string sid;
  std::string gid;
  std::array<uint16_t, 4> version{0, 0, 0, 0};
};

// The log page of an application server ("host[:port]").
std::string LogPageUrl(const std::string& appServer);

// TYPE=A: whole seconds since start-up and the environment description.
std::string FormatCloseReport(const ReportIdentity& who, uint32_t seconds,
                              const std::string& environment);
// TYPE=D: STYPE "C" when the download completed, "S" when it stopped or failed.
std::string FormatDownloadReport(const ReportIdentity& who, bool completed, int64_t bytesAtStart,
                                 int64_t bytesAtEnd, uint32_t seconds);
// TYPE=E: the queued error code; EDESC stays empty.
std::string FormatErrorReport(const ReportIdentity& who, int32_t code);
