#pragma once
// How long a download worker waits before it asks again after a failed
// transfer: "full jitter", a random time between 0 and
// min(30 s, 100 ms x 2^n), n being the failures since the worker last
// received a byte. A busy server's own Retry-After (503 or 429) is taken
// instead, up to 5 minutes. Refusals that asking again will not change
// (404, 410, 401, 403, 416) are counted so that the range can be given up
// after the third. One object per worker, used by its thread only.

#include <cstdint>
#include <functional>
#include <string_view>

// Uniform random numbers in [0, limit], from any thread.
using RandomSource = std::function<uint32_t(uint32_t limit)>;
RandomSource DefaultRandomSource();

// A status that will be the same however often the file is asked for.
bool IsRefusalStatus(int32_t status);

class CRetryBackoff {
 public:
  static constexpr uint32_t kBaseMs = 100;
  static constexpr uint32_t kCapMs = 30000;
  static constexpr uint32_t kMaxRetryAfterMs = 300000;
  static constexpr uint32_t kRefusalsAllowed = 3;

  explicit CRetryBackoff(RandomSource random = nullptr);
  void SetRandomSource(RandomSource random);

  // The upper end of the wait after `failures` consecutive failures.
  static uint32_t WindowMs(uint32_t failures);

  // Counts a failed attempt with the response's status (0 when none came)
  // and Retry-After text; gives the wait before the next attempt.
  uint32_t OnFailure(int32_t status, std::string_view retryAfter, int64_t nowUnixSeconds);
  // True once the refusals since the last received byte reach the limit.
  bool Refused() const { return m_nRefusals >= kRefusalsAllowed; }
  // A received byte: the host answers, start again from the shortest wait.
  void OnBytes() {
    m_nFailures = 0;
    m_nRefusals = 0;
  }
  uint32_t Failures() const { return m_nFailures; }

 private:
  RandomSource m_random;
  uint32_t m_nFailures = 0;
  uint32_t m_nRefusals = 0;
};
