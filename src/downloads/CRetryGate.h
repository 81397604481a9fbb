#pragma once
// Keeps a download's failing workers from all asking a host that answers
// nobody. After its own back-off wait, a worker goes again at once when any
// worker of the download has received a byte since its failure; otherwise
// only one worker at a time (the one that tries) asks, and the others wait
// until a byte arrives, that worker leaves, or the gate closes. So a host
// that is down sees one request per back-off step from a download instead
// of one per connection, and the first byte it sends wakes every worker.
//
// Threads: the workers call WaitToRetry, OnBytes and Leave; the owner of
// the download calls Open and Close. OnBytes is on the receive path and
// takes the lock only when somebody waits for it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CRetryGate {
 public:
  static constexpr int32_t kNobody = -1;

  // For a new run: waits wait again.
  void Open();
  // Every wait returns false at once, now and until Open.
  void Close();

  // Progress mark to take when an attempt failed.
  uint64_t Progress() const { return m_nProgress.load(); }
  // Waits `waitMs`, then as described above. False when the gate closed or
  // `stopped` holds (checked again at every Wake).
  bool WaitToRetry(int32_t worker, uint32_t waitMs, uint64_t progressAtFailure,
                   const std::function<bool()>& stopped);
  // A worker was asked to stop: its wait ends.
  void Wake();
  // A worker received bytes.
  void OnBytes(int32_t worker);
  // A worker's transfer ended (done, stopped, given up).
  void Leave(int32_t worker);

  // The worker that tries for the others, or kNobody.
  int32_t Trier() const { return m_nTrier.load(); }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_bClosed = false;
  std::atomic<uint64_t> m_nProgress{0};
  std::atomic<int32_t> m_nWaiting{0};
  std::atomic<int32_t> m_nTrier{kNobody};
};
