#pragma once
// What the workers of one download share to pace their requests: the gate
// that keeps failing workers from all asking a host that is down, the
// bandwidth limit, and the random source of their back-off waits (tests
// put in their own).

#include "downloads/CRateLimiter.h"
#include "downloads/CRetryBackoff.h"
#include "downloads/CRetryGate.h"

struct DownloadPacing {
  CRetryGate gate;
  CRateLimiter limiter;
  RandomSource random;  // null: DefaultRandomSource
};
