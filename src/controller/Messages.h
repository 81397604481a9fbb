#pragma once
// The controller's own message, kWmUser + 1, and its wParam values; the
// launcher state the handlers of those messages and the page commands go by,
// and the ways a download ends.

#include <cstdint>

#include "platform/uiloop.h"

inline constexpr uint32_t WM_VANTEXOR = platform::kWmUser + 1;

enum : uintptr_t {
  UM_HTTP1_DONE = 111,        // a result finished on the first HTTP thread
  UM_STARTUP_STEP = 112,      // lParam: start-up step code
  UM_RESET_CURSOR = 113,      // after a handled page command
  UM_HTTP2_DONE = 114,        // a result finished on the second HTTP thread
  UM_EXTRACT_PROGRESS = 115,  // extraction progress
  UM_EXTRACT_STATE = 116,     // lParam: state in the low 16 bits, result in the high 16
  // The controller's own, beyond the six above.
  UM_SCRIPT_ERROR = 117,    // a script error of the page waits to be shown
  UM_EXTRACT_RESUME = 118,  // the extraction worker asked to stop has ended
};

inline constexpr uintptr_t SC_MINIMIZE = 0xF020;
inline constexpr uintptr_t SC_RESTORE = 0xF120;

// The launcher state: where the start-up has got to, and then whether a
// download is being prepared or runs.
enum class LauncherState : uint32_t {
  kConstructed = 0,
  kStartPage = 1,      // the start page is requested
  kConfiguration = 2,  // MID and SID known; the configuration is requested
  kLoadingPage = 3,    // configuration read; background image and launcher page requested
  kReady = 4,          // also at the end of every download
  kPreparingDownload = 5,
  kDownloading = 6,
};

// How a download ends (EndDownload).
enum class DownloadEnd : uint32_t {
  kStoppedByPage = 0,
  kFailed = 1,
  kCompleted = 2,
  kStoppedBySession = 3,
};

// EndDownload's code: a failed preparation sends it to the page as the
// result of "downloadStarted"; 0 sends nothing.
enum class DownloadEndCode : uint32_t {
  kNone = 0,
  kStartFailed = 7,      // the multi-file downloader did not start
  kNotAvailable = 8,     // the game information says the game is not available
  kUnreadable = 9,       // the game information document could not be read
  kRequestFailed = 10,   // the game information request failed
  kSessionStop = 10000,  // the session server's stop
};

inline constexpr uint32_t kTimerId = 1;
inline constexpr uint32_t kWatchdogPeriodMs = 120000;

// The parameter of a game information request: the fresh-start flag in bit
// 0, the request's number in the 15 bits above it.
inline constexpr uint16_t kGameInfoRequestMask = 0x7FFF;
constexpr uint16_t GameInfoParam(uint16_t request, bool freshStart) {
  return static_cast<uint16_t>(((request & kGameInfoRequestMask) << 1) | (freshStart ? 1 : 0));
}
constexpr uint16_t GameInfoRequestOf(uint16_t param) {
  return static_cast<uint16_t>(param >> 1);
}
constexpr bool IsFreshStartParam(uint16_t param) {
  return (param & 1) != 0;
}
