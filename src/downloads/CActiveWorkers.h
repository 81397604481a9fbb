#pragma once
// Which of a pool's workers take ranges: the first Active() of them by
// index; the others wait in WaitForTurn. Once Begin has been called the
// count follows WorkerCountRule, sampled by the workers as they receive:
// the worker that finds a sample due (kSampleMs passed and a run's bytes
// per active worker received, or kLongestSampleMs passed) takes it, reads
// how busy the processors are and applies the rule. A worker beyond a
// lowered count ends its range before it waits; until all have, no sample
// is taken, for they would count as the lowered count's. Without Begin every worker
// takes ranges (a download with workers of its own).
//
// Threads: Begin and Close on the owner's thread while no worker waits;
// the rest from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/WorkerLimit.h"
#include "downloads/WorkerCountRule.h"

class CActiveWorkers {
 public:
  static constexpr uint32_t kSampleMs = 25;
  static constexpr uint32_t kLongestSampleMs = 1000;
  static constexpr uint64_t kSampleBytesPerWorker = 262144;

  // Adapts the count from now on, up to `limit`.
  void Begin(uint32_t limit, uint32_t now);
  // Every worker takes ranges again, and those waiting go on.
  void Close();
  // Those waiting look at their download again (a file ended).
  void Wake();

  uint32_t Active() const { return m_nActive.load(std::memory_order_relaxed); }
  bool MayTake(uint32_t index) const { return index < Active(); }
  // Waits up to `ms` for the worker `index` to be among the active ones or
  // for a Wake; true when it is.
  bool WaitForTurn(uint32_t index, uint32_t ms);
  // A worker holds a range from the first call to the second.
  void RangeTaken() { m_nHolding.fetch_add(1, std::memory_order_relaxed); }
  void RangeEnded() { m_nHolding.fetch_sub(1, std::memory_order_relaxed); }
  // From a worker that received `bytes` at `now` (tick count).
  void OnBytes(uint32_t now, uint32_t bytes) {
    if (!m_bAdapting.load(std::memory_order_relaxed)) return;
    uint64_t received = m_nReceived.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    if (now - m_nSampleStart.load(std::memory_order_relaxed) >= kSampleMs) Sample(now, received);
  }

 private:
  void Sample(uint32_t now, uint64_t received);

  std::atomic<uint32_t> m_nActive{kMaxWorkers};
  std::atomic<bool> m_bAdapting{false};
  std::atomic<uint32_t> m_nSampleStart{0};
  // Bytes received since Begin: the written ones are accounted in steps
  // of a block, too coarse for a sample.
  std::atomic<uint64_t> m_nReceived{0};
  std::atomic<uint32_t> m_nHolding{0};  // workers holding a range
  std::mutex m_mutex;
  std::condition_variable m_turn;
  uint64_t m_nSampleBytes = 0;  // m_nReceived at the sample's start
  uint64_t m_nWakes = 0;        // counts Wake and Close calls
  WorkerCountRule m_rule{kMaxWorkers};
};
