#include "base/CBThread.h"

#include <chrono>
#include <system_error>

namespace {
std::atomic<uint32_t> g_nextThreadId{1};
}

CBThread::~CBThread() {
  StopAndJoin();
}

void CBThread::StopAndJoin() {
  m_running.store(false);
  Stop(0xFFFFFFFFu);
  JoinEnded();
}

void CBThread::JoinEnded() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool CBThread::Start(uint32_t /*stackSize*/, bool /*startRunning*/) {
  if (m_alive.load()) return false;
  // The previous thread has left Run; collect it before reusing the object.
  JoinEnded();
  m_running.store(true);
  m_threadId.store(g_nextThreadId.fetch_add(1));
  m_alive.store(true);
  try {
    m_thread = std::thread(&CBThread::Entry, this);
  } catch (const std::system_error&) {
    m_alive.store(false);
  }
  return true;
}

void CBThread::Entry() {
  Run();
  {
    std::lock_guard<std::mutex> guard(m_endLock);
    m_alive.store(false);
  }
  m_ended.notify_all();
}

bool CBThread::Stop(uint32_t timeoutMs) {
  if (!m_alive.load()) return true;
  m_running.store(false);
  if (m_threadId.load() == 0) return true;
  std::unique_lock<std::mutex> guard(m_endLock);
  auto ended = [this] { return !m_alive.load(); };
  if (timeoutMs == 0xFFFFFFFFu) {
    m_ended.wait(guard, ended);
    return true;
  }
  return m_ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), ended);
}
