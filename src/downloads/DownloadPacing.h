#pragma once
// What the workers of one download share to pace their requests: the gate
// that keeps failing workers from all asking a host that is down, the
// bandwidth limit, the random source of their back-off waits (tests put in
// their own), when any of them last received a byte, and the bytes they
// have written (a pool's download of several files counts them here).

#include <atomic>
#include <cstdint>

#include "downloads/CRateLimiter.h"
#include "downloads/CRetryBackoff.h"
#include "downloads/CRetryGate.h"

struct DownloadPacing {
  CRetryGate gate;
  CRateLimiter limiter;
  RandomSource random;  // null: DefaultRandomSource
  // Tick count of the last received byte (not the last written one: at a
  // low rate a run waits long to be written).
  std::atomic<uint32_t> lastByte{0};
  std::atomic<uint64_t> written{0};
};
