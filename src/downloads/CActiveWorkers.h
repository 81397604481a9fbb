#pragma once
// Which of a pool's workers take ranges: the first Active() of them by
// index; the others wait in WaitForTurn. Once Begin has been called the
// count follows WorkerCountRule, sampled by the workers as they receive:
// the worker that finds a sample due (kSampleMs passed and a run's bytes
// per active worker written, or kLongestSampleMs passed) takes it, reads
// how busy the processors are and applies the rule. A worker beyond a
// lowered count ends its range before it waits. Without Begin every worker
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

  // Adapts the count from now on, up to `limit`; `written` is the
  // download's byte count at `now`.
  void Begin(uint32_t limit, uint32_t now, uint64_t written);
  // Every worker takes ranges again, and those waiting go on.
  void Close();
  // Those waiting look at their download again (a file ended).
  void Wake();

  uint32_t Active() const { return m_nActive.load(std::memory_order_relaxed); }
  bool MayTake(uint32_t index) const { return index < Active(); }
  // Waits up to `ms` for the worker `index` to be among the active ones or
  // for a Wake; true when it is.
  bool WaitForTurn(uint32_t index, uint32_t ms);
  // From a worker that received: the download has written `written` bytes
  // by `now` (tick count).
  void OnBytes(uint32_t now, uint64_t written) {
    if (m_bAdapting.load(std::memory_order_relaxed) &&
        now - m_nSampleStart.load(std::memory_order_relaxed) >= kSampleMs) {
      Sample(now, written);
    }
  }

 private:
  void Sample(uint32_t now, uint64_t written);

  std::atomic<uint32_t> m_nActive{kMaxWorkers};
  std::atomic<bool> m_bAdapting{false};
  std::atomic<uint32_t> m_nSampleStart{0};
  std::mutex m_mutex;
  std::condition_variable m_turn;
  uint64_t m_nSampleBytes = 0;  // the byte count at the sample's start
  uint64_t m_nWakes = 0;        // counts Wake and Close calls
  WorkerCountRule m_rule{kMaxWorkers};
};
