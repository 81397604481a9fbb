#pragma once
// The broken-down local time of a moment, from the C library's thread-safe
// form on each system.

#include <ctime>

inline std::tm LocalTime(std::time_t when) {
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  return local;
}
