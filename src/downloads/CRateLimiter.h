#pragma once
// The bandwidth limit of a whole download: a token bucket that every worker
// takes its received bytes from. The bucket fills at the set rate and holds
// at most one second's worth, so no burst goes above that; it starts empty
// when a limit is set. Workers are served strictly in the order they ask,
// which shares the rate evenly between them; a worker that must wait sleeps
// until its bytes are paid for, without polling. A piece larger than the
// bucket is let through once the bucket is full and paid for by the pieces
// after it.
//
// Threads: workers call Take; any thread may set the rate, open or close.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class CRateLimiter {
 public:
  static constexpr uint32_t kMaxWorkers = 32;

  // Bytes per second; 0 = unlimited. Waiting workers follow at once.
  void SetRate(uint64_t bytesPerSecond);
  uint64_t Rate() const { return m_nRate.load(); }
  // Blocks until `bytes` received by `worker` fit the limit; at once when
  // there is no limit or the limiter is closed.
  void Take(uint32_t worker, uint32_t bytes);
  // Close releases every waiter and lets everything through until Open.
  void Open();
  void Close();

  // Bytes each worker took since the counters were last cleared
  // (measurements of the shares).
  uint64_t Taken(uint32_t worker) const;
  void ClearCounters();

 private:
  using Clock = std::chrono::steady_clock;
  void Refill(Clock::time_point now);

  std::mutex m_lock;
  std::condition_variable m_turn;
  std::atomic<uint64_t> m_nRate{0};
  bool m_bClosed = false;
  double m_dTokens = 0;  // may fall below 0 after a piece larger than the bucket
  Clock::time_point m_tRefill{};
  uint64_t m_nNextTicket = 0;
  uint64_t m_nServing = 0;  // tickets below this have been served or released
  std::array<std::atomic<uint64_t>, kMaxWorkers> m_taken{};
};
