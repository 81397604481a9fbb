#pragma once
// The bandwidth limit of a whole download: a token bucket that every worker
// takes its received bytes from. The bucket fills at the set rate and holds
// at most one second's worth, so no burst goes above that; it starts empty
// when a limit is set. Waiting workers are served in the order of the
// bytes each has been given (start-time fair queueing: a worker that joins
// late starts level with the others), so the rate is shared evenly in bytes
// however large each one's pieces are; a worker that must wait sleeps until
// its bytes are paid for, without polling. A piece larger than the bucket
// is let through once the bucket is full and paid for by the pieces after
// it.
//
// Threads: workers call Take; any thread may set the rate, open or close.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/WorkerLimit.h"

class CRateLimiter {
 public:
  // Bytes per second; 0 = unlimited. Waiting workers follow at once.
  void SetRate(uint64_t bytesPerSecond);
  uint64_t Rate() const { return m_nRate.load(); }
  // Blocks until `bytes` received by `worker` fit the limit; at once when
  // there is no limit, the limiter is closed or `stopped` holds (checked
  // again at every Wake).
  void Take(uint32_t worker, uint32_t bytes, const std::function<bool()>& stopped = nullptr);
  // A worker was asked to stop: its wait ends.
  void Wake();
  // Close releases every waiter and lets everything through until Open.
  void Open();
  void Close();

  // Bytes each worker was given since the counters were last cleared
  // (measurements of the shares).
  uint64_t Taken(uint32_t worker) const;
  void ClearCounters();

 private:
  using Clock = std::chrono::steady_clock;
  void Refill(Clock::time_point now);
  // The waiting worker with the lowest place.
  uint32_t NextInLine() const;
  void WakeNext();
  void WakeAll();

  std::mutex m_lock;
  // One per worker: only the next in line is woken, not all of them.
  std::array<std::condition_variable, kMaxWorkers> m_turn;
  std::atomic<uint64_t> m_nRate{0};
  bool m_bClosed = false;
  double m_dTokens = 0;  // may fall below 0 after a piece larger than the bucket
  Clock::time_point m_tRefill{};
  // Fair queueing: each worker's place (bytes given, on a clock shared by
  // all), the place of the last piece served, and who waits.
  std::array<double, kMaxWorkers> m_place{};
  double m_dServedPlace = 0;
  std::array<bool, kMaxWorkers> m_waiting{};
  uint64_t m_nReleases = 0;  // counts Close and lifted limits: waiters leave
  std::array<std::atomic<uint64_t>, kMaxWorkers> m_taken{};
};
