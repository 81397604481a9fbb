/*
 * Sums kernel and user time on Windows and asks std::clock elsewhere; both are scaled to seconds.
 */
#include "support/CpuTime.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

double ProcessCpuSeconds() {
#if defined(_WIN32)
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& t) {
    // Widened first, since a 32-bit value cannot be shifted by 32.
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
#else
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}
