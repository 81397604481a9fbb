/*
 * Keeps the number of workers that may take ranges in an atomic read without the lock, while the
 * mutex covers waiting, waking and sampling. OnBytes feeds a running total to Sample, which turns
 * the bytes since the last sample into a rate for the rule. A raised count, Wake or Close then
 * releases threads blocked in WaitForTurn.
 */
#include "downloads/CActiveWorkers.h"

#include <chrono>
#include <cinttypes>

#include "base/Trace.h"
#include "platform/processor_load.h"

namespace {
// More tasks ready to run than processors, besides the one asking.
bool ProcessorsBusy() {
  platform::ProcessorLoad load;
  return platform::ReadProcessorLoad(load) && load.runnable > load.processors;
}
}  // namespace

void CActiveWorkers::Begin(uint32_t limit, uint32_t now) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_rule = WorkerCountRule(limit);
  m_nReceived.store(0, std::memory_order_relaxed);
  m_nSampleBytes = 0;
  m_nSampleStart.store(now, std::memory_order_relaxed);
  m_nActive.store(m_rule.Count(), std::memory_order_relaxed);
  m_bAdapting.store(true, std::memory_order_relaxed);
}

void CActiveWorkers::Close() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bAdapting.store(false, std::memory_order_relaxed);
    m_nActive.store(kMaxWorkers, std::memory_order_relaxed);
    // Raised under the mutex, so a worker between its check and its sleep cannot miss the notify.
    ++m_nWakes;
  }
  m_turn.notify_all();
}

void CActiveWorkers::Wake() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_nWakes;
  }
  m_turn.notify_all();
}

bool CActiveWorkers::WaitForTurn(uint32_t index, uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Compared with a later value, this ends the wait on a Wake even when the index is still beyond
  // the count.
  uint64_t wakes = m_nWakes;
  m_turn.wait_for(lock, std::chrono::milliseconds(ms),
                  [&] { return MayTake(index) || m_nWakes != wakes; });
  return MayTake(index);
}

void CActiveWorkers::Sample(uint32_t now, uint64_t received) {
  // One worker samples; the others go on receiving.
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  if (!lock.owns_lock() || !m_bAdapting.load(std::memory_order_relaxed)) return;
  uint32_t elapsed = now - m_nSampleStart.load(std::memory_order_relaxed);
  uint64_t bytes = received - m_nSampleBytes;
  if (elapsed < kSampleMs) return;  // another took the sample meanwhile
  // With 4 active workers a sample needs 1048576 bytes, or 1000 ms on a slow transfer.
  if (bytes < kSampleBytesPerWorker * Active() && elapsed < kLongestSampleMs) return;
  m_nSampleStart.store(now, std::memory_order_relaxed);
  m_nSampleBytes = received;
  uint32_t before = Active();
  // The new sample has already started, so the bytes of this mixed period are discarded.
  if (m_nHolding.load(std::memory_order_relaxed) > before) return;
  uint32_t count = m_rule.OnSample(bytes * 1000 / elapsed, ProcessorsBusy());
  m_nActive.store(count, std::memory_order_relaxed);
  lock.unlock();
  if (count != before) {
    Trace("CActiveWorkers: %u workers take ranges instead of %u (%" PRIu64 " KB/s)", count, before,
          bytes / elapsed);
  }
  if (count > before) m_turn.notify_all();
}
