#pragma once
// Why a download or an extraction ended without success: the number the page
// receives as "stopErr: N" in its failure event, and the words a tool prints.
// The numbers are part of the page protocol (docs/failures.md lists them for page
// authors): never renumber, only append.

#include <cstdint>

enum class StopCause : uint32_t {
  kUnspecified = 0,      // no cause known (also a stop the player or the session asked for)
  kTransferFailed = 1,   // the transfers failed and gave up
  kDigestMismatch = 2,   // the file's bytes do not match its digest
  kFinishFailed = 3,     // the finished file could not be put in place
  kWriteFailed = 4,      // writing to the disk failed
  kNoSpace = 5,          // not enough free space for what is still missing
  kRefused = 6,          // the server refused the file (404, 410, 401, 403, 416)
  kHostUnreachable = 7,  // no byte arrived for the stall time
  kTlsFailed = 8,        // the secure connection or its certificate failed
  kDamagedArchive = 9,   // the archive could not be read or an entry failed its check
  kUnsafeEntry = 10,     // an archive entry was refused (a path outside, an overlap)
  kFileTooLarge = 11,    // a file is larger than a partial file can track (32 GiB)
  kNameTooLong = 12,     // a file's name (with its copies' suffix) is too long for the disk
};

inline uint32_t StopCauseCode(StopCause cause) {
  return static_cast<uint32_t>(cause);
}
