/*
 * Lends fixed-size buffers under one mutex: m_made owns each until Release, while m_free holds
 * plain pointers to those not lent, which are reused before a new one is made.
 */
#include "downloads/CRunBuffers.h"

#include <algorithm>
#include <chrono>

void CRunBuffers::SetLimit(uint32_t most) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_nMost = std::max<uint32_t>(most, 2);
}

void CRunBuffers::RaiseLimit(uint32_t most, uint32_t ceiling) {
  std::lock_guard<std::mutex> guard(m_mutex);
  // Never lowers the limit: from 10, (20, 16) gives 16 and (4, 16) leaves 10.
  m_nMost = std::max(m_nMost, std::min(most, ceiling));
}

uint8_t* CRunBuffers::TakeLocked() {
  if (!m_free.empty()) {
    uint8_t* buffer = m_free.back();
    m_free.pop_back();
    return buffer;
  }
  if (m_made.size() >= m_nMost) return nullptr;
  m_made.emplace_back(new uint8_t[kRunSize]);
  return m_made.back().get();
}

uint8_t* CRunBuffers::TryTake() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return TakeLocked();
}

uint8_t* CRunBuffers::TakeWithin(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  uint8_t* buffer = nullptr;
  // The predicate itself takes the buffer, so a wake-up that finds none waits on, and a timeout
  // leaves null.
  m_returned.wait_for(lock, std::chrono::milliseconds(ms),
                      [&] { return (buffer = TakeLocked()) != nullptr; });
  return buffer;
}

void CRunBuffers::Give(uint8_t* buffer) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_free.push_back(buffer);
  }
  // Notified after unlocking, so the woken thread does not run into a held mutex.
  m_returned.notify_one();
}

void CRunBuffers::Release() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_free.clear();
  m_made.clear();
}
