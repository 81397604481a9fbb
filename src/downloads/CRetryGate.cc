/*
 * Parks failing workers on one condition variable in two stages: a timed back-off, then an untimed
 * wait for new progress or for the trier's place. OnBytes and Leave free that place and wake the
 * waiters, which test their conditions again under m_lock.
 */
#include "downloads/CRetryGate.h"

#include <chrono>

void CRetryGate::Open() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_bClosed = false;
  m_nTrier.store(kNobody);
}

void CRetryGate::Close() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_bClosed = true;
  m_changed.notify_all();
}

void CRetryGate::Wake() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_changed.notify_all();
}

bool CRetryGate::WaitToRetry(int32_t worker, uint32_t waitMs, uint64_t progressAtFailure,
                             const std::function<bool()>& stopped) {
  std::unique_lock<std::mutex> guard(m_lock);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // True here means closed or stopped before the time was up; a wait that runs its full length
  // goes on to the second stage.
  if (m_changed.wait_until(guard, until, [&] { return m_bClosed || stopped(); })) return false;
  // Counted before the progress is looked at, so that OnBytes either sees
  // a waiter or its byte is seen here (both are sequentially consistent).
  m_nWaiting.fetch_add(1);
  m_changed.wait(guard, [&] {
    int32_t trier = m_nTrier.load();
    return m_bClosed || stopped() || m_nProgress.load() != progressAtFailure || trier == kNobody ||
           trier == worker;
  });
  m_nWaiting.fetch_sub(1);
  if (m_bClosed || stopped()) return false;
  // Claimed while the lock is held, so that others woken together find the place taken and wait
  // on.
  if (m_nProgress.load() == progressAtFailure) m_nTrier.store(worker);
  return true;
}

void CRetryGate::OnBytes(int32_t worker) {
  m_nProgress.fetch_add(1);
  bool wasTrier = m_nTrier.load() == worker;
  // A trier goes on even when nobody waits, or it would keep the place after its success.
  if (m_nWaiting.load() == 0 && !wasTrier) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_nTrier.load() == worker) m_nTrier.store(kNobody);
  m_changed.notify_all();
}

void CRetryGate::Leave(int32_t worker) {
  if (m_nTrier.load() != worker) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_nTrier.load() == worker) m_nTrier.store(kNobody);
  m_changed.notify_all();
}
