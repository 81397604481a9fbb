/*
 * Compares the report bodies and the log page address with their exact text, field order included.
 */
#include "reporting/ReportBodies.h"

#include <gtest/gtest.h>

namespace {

// Values go in as they are: no percent-encoding, not even of '&', '%' or CR LF.
const ReportIdentity kWho{"m 1&x", "s%2", "g=3", {1, 2, 65535, 0}};

TEST(ReportBodies, CloseReportByteForByte) {
  // The largest 32-bit time has to come out unsigned, not as -1.
  EXPECT_EQ(FormatCloseReport(kWho, 4294967295u, "OS:x\r\nOSLANG:1033"),
            "MID=m 1&x&SID=s%2&GID=g=3&VER=1,2,65535,0&TYPE=A&ETIME=4294967295"
            "&USERENV=OS:x\r\nOSLANG:1033");
}

TEST(ReportBodies, DownloadReportCompletedAndStopped) {
  // 5368709120 is 5 * 1024^3 and does not fit in 32 bits, so the sizes must stay 64-bit all the
  // way.
  EXPECT_EQ(FormatDownloadReport(kWho, true, 0, 5368709120LL, 61),
            "MID=m 1&x&SID=s%2&GID=g=3&VER=1,2,65535,0&TYPE=D&STYPE=C&BSIZE=0"
            "&ESIZE=5368709120&ETIME=61");
  EXPECT_EQ(FormatDownloadReport(ReportIdentity{}, false, 1048576, 2097152, 0),
            "MID=&SID=&GID=&VER=0,0,0,0&TYPE=D&STYPE=S&BSIZE=1048576&ESIZE=2097152&ETIME=0");
}

TEST(ReportBodies, ErrorReportHasAnEmptyDescription) {
  EXPECT_EQ(FormatErrorReport(kWho, 603),
            "MID=m 1&x&SID=s%2&GID=g=3&VER=1,2,65535,0&TYPE=E&ETYPE=603&EDESC=");
}

TEST(ReportBodies, LogPageUnderTheApplicationServer) {
  // No scheme is put in front of the host.
  EXPECT_EQ(LogPageUrl("127.0.0.1:8780"), "127.0.0.1:8780/vantexor/Log.aspx");
}

}  // namespace
