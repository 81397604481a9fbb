/*
 * Each report body is the shared identity prefix followed by a tail of the report's own fields, so
 * the three kinds differ only after VER.
 */
#include "reporting/ReportBodies.h"

#include <cinttypes>

#include "base/Text.h"

namespace {

std::string Opening(const ReportIdentity& who) {
  // The version parts are uint16_t and widen to int, as %d needs; 1, 2, 3, 4 gives "VER=1,2,3,4".
  return Format("MID=%s&SID=%s&GID=%s&VER=%d,%d,%d,%d", who.mid.c_str(), who.sid.c_str(),
                who.gid.c_str(), who.version[0], who.version[1], who.version[2], who.version[3]);
}

}  // namespace

std::string LogPageUrl(const std::string& appServer) {
  return appServer + "/vantexor/Log.aspx";
}

std::string FormatCloseReport(const ReportIdentity& who, uint32_t seconds,
                              const std::string& environment) {
  return Opening(who) + Format("&TYPE=A&ETIME=%u&USERENV=", seconds) + environment;
}

std::string FormatDownloadReport(const ReportIdentity& who, bool completed, int64_t bytesAtStart,
                                 int64_t bytesAtEnd, uint32_t seconds) {
  // A completed download from 0 to 500 bytes in 3 seconds ends in
  // "&TYPE=D&STYPE=C&BSIZE=0&ESIZE=500&ETIME=3".
  return Opening(who) + Format("&TYPE=D&STYPE=%s&BSIZE=%" PRId64 "&ESIZE=%" PRId64 "&ETIME=%u",
                               completed ? "C" : "S", bytesAtStart, bytesAtEnd, seconds);
}

std::string FormatErrorReport(const ReportIdentity& who, int32_t code) {
  return Opening(who) + Format("&TYPE=E&ETYPE=%d&EDESC=", code);
}
