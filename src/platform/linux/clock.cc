/*
 * Gives monotonic milliseconds and a blocking sleep.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace platform {

uint32_t TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits: after 4294967295, about 49.7 days, the count restarts at 0.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepMs(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
