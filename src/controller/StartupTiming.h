#pragma once
// The start-up's time limits: the watchdog on timer 1 and the pauses of the
// retry rule (waited out on a timer, the loop running meanwhile).

#include <cstdint>

inline constexpr uint32_t kStartupRetryPauseMs = 1000;
inline constexpr uint32_t kLauncherPageExtraPauseMs = 2000;
inline constexpr uint32_t kStartupTriesPerStage = 3;

// 120000 ms. End-to-end tests shorten it with the environment variable
// VANTEXOR_TEST_WATCHDOG_MS (1 to 120000); nothing else reads that variable.
uint32_t WatchdogPeriodMs();
