#pragma once
// Every code an error report (TYPE=E, field ETYPE) can carry. The log server
// counts them, so a number keeps its meaning for good: add new ones, never
// renumber. The codes of a failed start-up stage are that stage's retry
// step codes (the third failure of the stage reports the step code it
// failed with). docs/reports.md lists them for portal operators, and a test
// holds the two lists together.

#include <cstdint>

inline constexpr uint32_t kReportStartPageEmptyCookie = 101;  // a document with no cookie at all
inline constexpr uint32_t kReportStartPageNoIds = 102;        // the cookie lacks MID or SID
inline constexpr uint32_t kReportConfigRequestFailed = 201;   // the configuration did not arrive
inline constexpr uint32_t kReportConfigUnreadable = 202;      // unreadable, or a value missing
inline constexpr uint32_t kReportBackgroundFailed = 301;      // the image did not arrive or decode
inline constexpr uint32_t kReportLauncherPageFailed = 401;    // the launcher page did not load
inline constexpr uint32_t kReportStartupWatchdog = 501;       // no "init" within the watchdog time
inline constexpr uint32_t kReportSessionConnectFailed = 601;  // the link closed while connecting
inline constexpr uint32_t kReportSessionNotAccepted = 602;    // closed before the server accepted
inline constexpr uint32_t kReportSessionLinkLost = 603;       // closed while established
inline constexpr uint32_t kReportUpdateCannotStart = 701;     // a verified update cannot be run
