// MID and SID from the start page's cookie text.

#include "controller/StartupCookie.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitStartupCookie, Cases) {
  struct Case {
    const char* cookie;
    bool hasMid, hasSid;
    const char* mid;
    const char* sid;
  } cases[] = {
      {"MID=12;SID=ab", true, true, "12", "ab"},
      {"SID=ab; MID=12", true, true, "12", "ab"},              // any order, blank after ";"
      {"a=1;\t\r\n MID=12;  SID=ab", true, true, "12", "ab"},  // tabs and line breaks skipped
      {"mid=12; SID=ab", false, true, "", "ab"},               // names match exactly
      {"MID=12; Sid=ab", true, false, "12", ""},
      {"MID=1; MID=2; SID=x", true, true, "2", "x"},  // the later pair counts
      {"MID=a%20b ; SID==x=y", true, true, "a%20b ",
       "=x=y"},                                     // values unchanged, trailing blank kept
      {"MID; SID=ab; MID=", true, true, "", "ab"},  // a pair without "=" is ignored
      {" MID =12; SID=ab", false, true, "", "ab"},  // "MID " is not MID
      {"", false, false, "", ""},
      {";;;", false, false, "", ""},
  };
  for (const Case& c : cases) {
    StartupCookie got = SplitStartupCookie(c.cookie);
    EXPECT_EQ(c.hasMid, got.hasMid) << c.cookie;
    EXPECT_EQ(c.hasSid, got.hasSid) << c.cookie;
    EXPECT_EQ(c.mid, got.mid) << c.cookie;
    EXPECT_EQ(c.sid, got.sid) << c.cookie;
  }
}

}  // namespace
