#include "base/CBWaitableObject.h"

#include <chrono>

bool CBEvent::Create(bool initialState, bool manualReset, const char*, void*) {
  Close();
  m_state = std::make_unique<State>();
  m_state->signalled = initialState;
  m_state->manualReset = manualReset;
  return true;
}

bool CBEvent::Set() {
  if (!m_state) return false;
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->signalled = true;
  }
  if (m_state->manualReset) {
    m_state->signal.notify_all();
  } else {
    m_state->signal.notify_one();
  }
  return true;
}

bool CBEvent::Reset() {
  if (!m_state) return false;
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->signalled = false;
  return true;
}

uint32_t CBEvent::Wait(uint32_t timeoutMs) {
  if (!m_state) return WAIT_FAILED;
  std::unique_lock<std::mutex> guard(m_state->lock);
  auto ready = [this] { return m_state->signalled; };
  if (timeoutMs == INFINITE) {
    m_state->signal.wait(guard, ready);
  } else if (!m_state->signal.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready)) {
    return WAIT_TIMEOUT;
  }
  if (!m_state->manualReset) m_state->signalled = false;
  return WAIT_OBJECT_0;
}

void CBEvent::Close() {
  m_state.reset();
}

bool CBMutex::Create(bool, uint32_t, const std::string& name, void*) {
  Close();
  m_alreadyExisted = false;
  return m_lock.Create(name, m_alreadyExisted);
}

uint32_t CBMutex::Wait(uint32_t timeoutMs) {
  if (!m_lock.IsOpen()) return WAIT_FAILED;
  return m_lock.Acquire(timeoutMs) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}
