/*
 * Maps two kinds of failure onto one set of statuses and printed words: a download's stop cause,
 * and the HTTP client's result for the game information. Both functions are switches without
 * shared state. A value with no row of its own reaches the closing return, which gives kFailed and
 * puts the raw number in the words, so an unknown value is still reported.
 */
#include "downloads/FetchStatus.h"

#include "base/StopCause.h"
#include "base/Text.h"
#include "http/CIHttpSession.h"

namespace {}  // namespace

// The cast accepts any number, so a cause outside the enum matches no case and ends at the last
// return.
FetchFailure FailureFromStopCause(uint32_t cause) {
  switch (static_cast<StopCause>(cause)) {
    case StopCause::kUnspecified:
      return {FetchStatus::kFailed, "the download failed"};
    case StopCause::kTransferFailed:
      return {FetchStatus::kFailed, "the transfers failed and gave up"};
    case StopCause::kDigestMismatch:
      return {FetchStatus::kDigestMismatch,
              "checksum mismatch: a file's bytes do not match its digest"};
    case StopCause::kFinishFailed:
      return {FetchStatus::kFinalFileWrong, "a finished file could not be put in place"};
    case StopCause::kWriteFailed:
      return {FetchStatus::kWriteFailed, "writing to the disk failed"};
    case StopCause::kNoSpace:
      return {FetchStatus::kDiskFull, "disk full: not enough free space for what is missing"};
    case StopCause::kRefused:
      return {FetchStatus::kHttpStatus, "HTTP status: the server refused the file"};
    case StopCause::kHostUnreachable:
      return {FetchStatus::kNoResponse, "no response: the download host sent nothing for too long"};
    case StopCause::kTlsFailed:
      return {FetchStatus::kTlsFailed,
              "TLS failure: the secure connection or its certificate failed"};
    case StopCause::kFileTooLarge:
      return {FetchStatus::kCannotStart,
              "a file is too large: more than 32 GiB cannot be downloaded (the trace names it)"};
    case StopCause::kNameTooLong:
      return {FetchStatus::kCannotStart,
              "a file's name is too long for the folder's file system (the trace names it)"};
    // Listed although they get only the general words: as the switch has no default label,
    // compilers that warn about unhandled enumerators can point out a new stop cause without a
    // row.
    case StopCause::kDamagedArchive:
    case StopCause::kUnsafeEntry:
      break;
  }
  return {FetchStatus::kFailed, Format("the download failed (cause %u)", cause)};
}

FetchFailure FailureFromHttpResult(int32_t result, ConnectFinding finding) {
  switch (result) {
    case kHttpBadUrl:
      return {FetchStatus::kDocumentUnreadable, "not a readable file nor a usable URL"};
    case kHttpConnectFailed:
      // The finding refines this one result and is ignored for the others; kUnknown gets the
      // general answer below.
      if (finding == ConnectFinding::kNameNotFound)
        return {FetchStatus::kNameNotFound, "name not found: the host name does not resolve"};
      if (finding == ConnectFinding::kRefused)
        return {FetchStatus::kConnectionRefused, "connection refused"};
      return {FetchStatus::kNoResponse, "no connection to the server"};
    case kHttpSendFailed:
    case kHttpBodyFailed:
    case kHttpHeaderFailed:
    case kHttpDropped:
      // Four results share these words, so the number is what tells them apart.
      return {FetchStatus::kNoResponse, Format("the connection broke (%d)", result)};
    case kHttpBadStatus:
      return {FetchStatus::kHttpStatus, "HTTP status: the server did not answer 200 OK"};
    case kHttpTooLarge:
      // Shares its status with a bad URL; only the words differ.
      return {FetchStatus::kDocumentUnreadable,
              "the game information is too large or badly chunked"};
    case kHttpTlsFailed:
      return {FetchStatus::kTlsFailed,
              "TLS failure: the secure connection or its certificate failed"};
    default:
      break;
  }
  return {FetchStatus::kFailed, Format("the request failed (%d)", result)};
}
