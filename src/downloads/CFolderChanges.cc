#include "downloads/CFolderChanges.h"

#include <utility>

void CFolderChanges::Add(std::function<void()> change) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_queue.push_back(std::move(change));
  m_nQueued.fetch_add(1, std::memory_order_relaxed);
}

void CFolderChanges::Run() {
  // Most ranges end with nothing queued.
  if (m_nQueued.load(std::memory_order_relaxed) == 0) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_nRunning >= kMostAtOnce) return;  // they take what is queued, this one's too
  ++m_nRunning;
  while (!m_queue.empty()) {
    std::function<void()> change = std::move(m_queue.front());
    m_queue.pop_front();
    m_nQueued.fetch_sub(1, std::memory_order_relaxed);
    lock.unlock();
    change();
    lock.lock();
  }
  // Under the same hold as the last look at the queue: a change queued
  // later finds fewer running and its own thread carries it out.
  --m_nRunning;
}
