#pragma once
// What the controller's parts share, owned by the controller: the launcher
// state, the identity the start page gave, the portal's configuration and
// the download folder. User-interface thread only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/Version.h"
#include "documents/LauncherConfig.h"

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

// How a download ends (DownloadSession::EndDownload).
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

// Timer 1: the start-up watchdog, then a download's progress ticks.
inline constexpr uint32_t kTimerId = 1;
inline constexpr uint32_t kWatchdogPeriodMs = 120000;
// The temporary folder as the launcher may use it: at most 256 characters.
inline constexpr size_t kMaxTempFolder = 256;

struct LauncherStatus {
  LauncherState state = LauncherState::kConstructed;
  // From the start page's cookie.
  std::string mid;
  std::string sid;
  // The game of the download being prepared or run, or of the last one.
  std::string gid;
  VersionNumbers version{0, 0, 0, 0};
  uint32_t startTime = 0;  // tick count at the initialisation
  // The configuration document as read, over what the launcher had before.
  LauncherConfig config;
  std::string downloadFolder;
  // A folder chooser or a move of the download files is under way: its loop
  // handles page commands meanwhile, and none of them may start a download
  // or another folder change until it is done.
  bool folderBusy = false;
  // The dialog has ended: a modal chooser that returns finds no page.
  bool ended = false;
  // The start-up has failed: its server has just not answered, so reports
  // wait for it only kFailedServerReportLimitMs.
  bool startupFailed = false;
  static constexpr uint32_t kFailedServerReportLimitMs = 5000;

  bool Downloading() const {
    return state == LauncherState::kPreparingDownload || state == LauncherState::kDownloading;
  }
};
