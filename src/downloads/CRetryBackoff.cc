#include "downloads/CRetryBackoff.h"

#include <algorithm>
#include <random>

#include "http/RetryAfter.h"

RandomSource DefaultRandomSource() {
  return [](uint32_t limit) {
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<uint32_t>(0, limit)(engine);
  };
}

bool IsRefusalStatus(int32_t status) {
  // A 416 counts too: every range asked for lies inside the size the game
  // information states, so the file has changed.
  return status == 401 || status == 403 || status == 404 || status == 410 || status == 416;
}

CRetryBackoff::CRetryBackoff(RandomSource random) {
  SetRandomSource(std::move(random));
}

void CRetryBackoff::SetRandomSource(RandomSource random) {
  m_random = random ? std::move(random) : DefaultRandomSource();
}

uint32_t CRetryBackoff::WindowMs(uint32_t failures) {
  if (failures >= 20) return kCapMs;  // 2^20 x 100 ms is far past the cap
  return std::min<uint64_t>(kCapMs, uint64_t{kBaseMs} << failures);
}

uint32_t CRetryBackoff::OnFailure(int32_t status, std::string_view retryAfter,
                                  int64_t nowUnixSeconds) {
  if (m_nFailures < UINT32_MAX) ++m_nFailures;
  if (IsRefusalStatus(status)) ++m_nRefusals;
  int64_t seconds = 0;
  if ((status == 503 || status == 429) && !retryAfter.empty() &&
      ParseRetryAfter(retryAfter, nowUnixSeconds, seconds) && seconds > 0) {
    return static_cast<uint32_t>(std::min<int64_t>(seconds * 1000, kMaxRetryAfterMs));
  }
  return m_random(WindowMs(m_nFailures));
}
