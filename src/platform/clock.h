#pragma once
// The millisecond clock and plain sleeps.

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock, wrapping at 2^32 like the platform's
// tick count.
uint32_t TickCount();

// Blocks the calling thread; on the user-interface thread it holds back
// every message, timer and socket notification until it ends.
void SleepMs(uint32_t milliseconds);

}  // namespace platform
