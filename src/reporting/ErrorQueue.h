#pragma once
// The queue of error codes waiting to be reported, kept in the user's
// registry so that none is lost while the log page cannot be reached: one
// kRegDword value per error under the ErrLog key, named by the local time of
// queueing and a per-process counter, oldest first in enumeration order.
// Called on the user-interface thread.

#include <cstdint>
#include <string>

inline constexpr const char* kErrLogParentKey = "SOFTWARE\\Vantexo\\Vantexor";
inline constexpr const char* kErrLogKey = "SOFTWARE\\Vantexo\\Vantexor\\ErrLog";
// Values beyond this many are dropped from the front at the next read.
inline constexpr uint32_t kMaxQueuedErrors = 200;

// Appends the code; false when the key can neither be opened nor created or
// the write fails.
bool QueueError(uint32_t code);
// The code at the front of the queue, or 0 when there is none. Trims the
// queue to its limit first; a front value that cannot be read or is not a
// DWORD makes the whole queue go.
uint32_t GetQueuedError();
// Removes the first `count` queued codes.
void DeleteQueuedErrors(uint32_t count);

// The value name for an error queued at this local time with this counter:
// "%y%m%d%H%M%S" followed by "%03d".
std::string QueuedErrorName(int64_t unixSeconds, uint32_t counter);
