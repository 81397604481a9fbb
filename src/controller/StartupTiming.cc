#include "controller/StartupTiming.h"

#include <cstdlib>

#include "controller/LauncherStatus.h"

uint32_t WatchdogPeriodMs() {
  const char* text = std::getenv("VANTEXOR_TEST_WATCHDOG_MS");
  if (text == nullptr || *text == '\0') return kWatchdogPeriodMs;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  // A value of -1 wraps to a huge number and so gets the default too.
  if (*end != '\0' || value == 0 || value > kWatchdogPeriodMs) return kWatchdogPeriodMs;
  return static_cast<uint32_t>(value);
}
