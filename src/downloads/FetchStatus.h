#pragma once
// vantexor-fetch's exit statuses and the words it prints for each failure:
// from the stop cause a failed download ends with (base/StopCause.h) or the
// HTTP client's result code of the game-information request. A new stop
// cause or result code gets its row here.

#include <cstdint>
#include <string>

enum class FetchStatus : int {
  kDone = 0,                // every file in place and verified
  kFailed = 1,              // the download failed, no closer cause known
  kUsage = 2,               // a bad command line
  kDocumentUnreadable = 3,  // the game information could not be read or is not a game's
  kCannotStart = 4,         // the folder cannot be made, the download cannot start
  kFinalFileWrong = 5,      // finished, but a final file is missing or not the right one
  kConnectionRefused = 6,
  kNameNotFound = 7,
  kTlsFailed = 8,
  kHttpStatus = 9,       // the server answered with a status that refuses
  kDigestMismatch = 10,  // a file's bytes do not match its checksum
  kDiskFull = 11,
  kWriteFailed = 12,
  kNoResponse = 13,  // no connection, or it broke or stalled
  kStopped = 130,    // stopped by a signal; run again to resume
};

struct FetchFailure {
  FetchStatus status;
  std::string words;
};

// A download that ended with stop cause `cause` (0 when none is known).
FetchFailure FailureFromStopCause(uint32_t cause);

// What the connection attempt found out, for a result that says only that
// no connection was made.
enum class ConnectFinding { kUnknown, kNameNotFound, kRefused };

// The game-information request failed with HTTP client result `result`.
FetchFailure FailureFromHttpResult(int32_t result, ConnectFinding finding);

inline int ExitStatus(FetchStatus status) {
  return static_cast<int>(status);
}
