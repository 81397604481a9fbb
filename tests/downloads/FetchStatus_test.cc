// vantexor-fetch's statuses: every stop cause and every result code of the
// game-information request gets its own status and words.

#include "downloads/FetchStatus.h"

#include <gtest/gtest.h>

#include "base/StopCause.h"
#include "http/CIHttpSession.h"

namespace {

TEST(FetchStatus, StopCausesAndRequestResultsAreToldApart) {
  struct Case {
    // The initialisers below call the functions under test, so the results are already made when
    // the loop starts.
    FetchFailure failure;
    FetchStatus status;
    const char* words;  // the words begin so
  };
  // Several failures share a status and differ only in their words: an unreachable host, a failed
  // connection of unknown kind and a dropped one all give kNoResponse, as "no response", "no
  // connection" and "the connection broke". The second argument splits a failed connection three
  // ways: refused, name not found and unknown. The numbers 77 and -99 take the general path, where
  // the status is kFailed and the words carry the number so that it isn't lost.
  const Case cases[] = {
      {FailureFromStopCause(StopCauseCode(StopCause::kDigestMismatch)),
       FetchStatus::kDigestMismatch, "checksum mismatch"},
      {FailureFromStopCause(StopCauseCode(StopCause::kNoSpace)), FetchStatus::kDiskFull,
       "disk full"},
      {FailureFromStopCause(StopCauseCode(StopCause::kWriteFailed)), FetchStatus::kWriteFailed,
       "writing"},
      {FailureFromStopCause(StopCauseCode(StopCause::kRefused)), FetchStatus::kHttpStatus,
       "HTTP status"},
      {FailureFromStopCause(StopCauseCode(StopCause::kTlsFailed)), FetchStatus::kTlsFailed,
       "TLS failure"},
      {FailureFromStopCause(StopCauseCode(StopCause::kHostUnreachable)), FetchStatus::kNoResponse,
       "no response"},
      {FailureFromStopCause(StopCauseCode(StopCause::kFinishFailed)), FetchStatus::kFinalFileWrong,
       "a finished"},
      {FailureFromStopCause(StopCauseCode(StopCause::kTransferFailed)), FetchStatus::kFailed,
       "the transfers"},
      {FailureFromStopCause(77), FetchStatus::kFailed, "the download failed (cause 77)"},
      {FailureFromHttpResult(kHttpConnectFailed, ConnectFinding::kRefused),
       FetchStatus::kConnectionRefused, "connection refused"},
      {FailureFromHttpResult(kHttpConnectFailed, ConnectFinding::kNameNotFound),
       FetchStatus::kNameNotFound, "name not found"},
      {FailureFromHttpResult(kHttpConnectFailed, ConnectFinding::kUnknown),
       FetchStatus::kNoResponse, "no connection"},
      {FailureFromHttpResult(kHttpBadStatus, ConnectFinding::kUnknown), FetchStatus::kHttpStatus,
       "HTTP status"},
      {FailureFromHttpResult(-15, ConnectFinding::kUnknown), FetchStatus::kTlsFailed,
       "TLS failure"},
      {FailureFromHttpResult(kHttpDropped, ConnectFinding::kUnknown), FetchStatus::kNoResponse,
       "the connection broke"},
      {FailureFromHttpResult(kHttpBadUrl, ConnectFinding::kUnknown),
       FetchStatus::kDocumentUnreadable, "not a readable"},
      {FailureFromHttpResult(-99, ConnectFinding::kUnknown), FetchStatus::kFailed,
       "the request failed (-99)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.failure.status, c.status) << c.words;
    // With start 0, rfind can match only at the very beginning, so it returns 0 when the text
    // starts with the expected words and npos otherwise. A mismatch prints the full text that was
    // produced.
    EXPECT_EQ(c.failure.words.rfind(c.words, 0), 0u) << c.failure.words;
  }
}

}  // namespace
