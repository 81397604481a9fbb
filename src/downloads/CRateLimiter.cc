/*
 * Take queues a worker under m_lock, refills the bucket by the time passed, then either pays or
 * sleeps on that worker's own condition variable; on leaving it wakes the next in line. SetRate,
 * Close and Wake rouse all sleepers, and each checks its reasons to leave again. The rate and the
 * byte counters are atomic, so they can be read without the lock.
 */
#include "downloads/CRateLimiter.h"

#include <algorithm>

void CRateLimiter::SetRate(uint64_t bytesPerSecond) {
  std::lock_guard<std::mutex> guard(m_lock);
  uint64_t old = m_nRate.load();
  if (old == bytesPerSecond) return;
  Clock::time_point now = Clock::now();
  // Time already passed is credited at the old rate, before the new one is stored.
  if (old != 0) Refill(now);
  m_nRate.store(bytesPerSecond);
  if (old == 0) {
    m_dTokens = 0;  // no burst from the time without a limit
    m_tRefill = now;
  }
  m_dTokens = std::min(m_dTokens, static_cast<double>(bytesPerSecond));
  // Without a limit nobody waits any more; with another one the first in
  // line works out its wait again.
  if (bytesPerSecond == 0) ++m_nReleases;
  WakeAll();
}

void CRateLimiter::Refill(Clock::time_point now) {
  double rate = static_cast<double>(m_nRate.load());
  double seconds = std::chrono::duration<double>(now - m_tRefill).count();
  m_tRefill = now;
  if (seconds > 0) m_dTokens = std::min(rate, m_dTokens + rate * seconds);
}

uint32_t CRateLimiter::NextInLine() const {
  uint32_t next = kMaxWorkers;
  for (uint32_t w = 0; w < kMaxWorkers; ++w) {
    // Equal places go to the lower worker number.
    if (m_waiting[w] && (next == kMaxWorkers || m_place[w] < m_place[next])) next = w;
  }
  return next;
}

void CRateLimiter::Wake() {
  std::lock_guard<std::mutex> guard(m_lock);
  WakeAll();
}

void CRateLimiter::Take(uint32_t worker, uint32_t bytes, const std::function<bool()>& stopped) {
  if (worker >= kMaxWorkers) return;
  if (m_nRate.load() == 0 || bytes == 0) {
    m_taken[worker].fetch_add(bytes, std::memory_order_relaxed);
    return;
  }
  std::unique_lock<std::mutex> guard(m_lock);
  // Comparing with this copy lets a waiter leave even if Open or a new limit follows before it
  // runs again.
  const uint64_t releases = m_nReleases;
  m_place[worker] = std::max(m_place[worker], m_dServedPlace);
  m_waiting[worker] = true;
  for (;;) {
    uint64_t rate = m_nRate.load();
    if (m_bClosed || rate == 0 || m_nReleases != releases || (stopped && stopped())) break;
    if (NextInLine() != worker) {
      m_turn[worker].wait(guard);
      continue;
    }
    Clock::time_point now = Clock::now();
    Refill(now);
    // At 1000 bytes/s a 4000-byte piece passes at 1000 tokens and leaves -3000, so a 500-byte
    // piece right after it waits 3.5 seconds.
    double need = std::min(static_cast<double>(bytes), static_cast<double>(rate));
    if (m_dTokens >= need) {
      m_dTokens -= bytes;
      m_dServedPlace = m_place[worker];
      m_place[worker] += bytes;
      break;
    }
    auto wait = std::chrono::duration<double>((need - m_dTokens) / static_cast<double>(rate));
    m_turn[worker].wait_until(guard, now + std::chrono::duration_cast<Clock::duration>(wait));
  }
  // Cleared before WakeNext, which could otherwise pick this worker again.
  m_waiting[worker] = false;
  m_taken[worker].fetch_add(bytes, std::memory_order_relaxed);
  WakeNext();
}

void CRateLimiter::WakeNext() {
  uint32_t next = NextInLine();
  if (next != kMaxWorkers) m_turn[next].notify_one();
}

void CRateLimiter::WakeAll() {
  for (auto& turn : m_turn) turn.notify_all();
}

void CRateLimiter::Open() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_bClosed = false;
}

void CRateLimiter::Close() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_bClosed = true;
  ++m_nReleases;
  WakeAll();
}

uint64_t CRateLimiter::Taken(uint32_t worker) const {
  return worker < kMaxWorkers ? m_taken[worker].load(std::memory_order_relaxed) : 0;
}

void CRateLimiter::ClearCounters() {
  for (auto& count : m_taken) count.store(0, std::memory_order_relaxed);
}
