#pragma once
// Worker threads with a cooperative stop: Start runs Run() on a new thread;
// RequestStop and Stop only clear the running flag, and Run polls IsRunning
// at its own points. A derived class whose Run can block wakes it in its own
// stop operation before calling Stop. Stop never interrupts a thread.
//
// The running flag and the handle (here: "a thread is alive") are atomics,
// written by the controlling thread and the worker without a lock.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/CBObject.h"

class CBThread : public CBObject {
 public:
  CBThread() = default;
  // Clears the running flag, then waits for the thread without a limit.
  ~CBThread() override;

  // Returns false while a thread of this object is alive. Also returns true
  // when the platform refuses the thread; the object then behaves like one
  // whose thread has ended.
  bool Start(uint32_t stackSize = 0, bool startRunning = true);
  bool IsRunning() const { return m_running.load(); }
  void RequestStop() { m_running.store(false); }
  // True once the thread has ended (or none was alive); false when
  // `timeoutMs` ran out first. 0xFFFFFFFF waits without a limit. Must not be
  // called by the worker on itself.
  bool Stop(uint32_t timeoutMs);
  bool IsAlive() const { return m_alive.load(); }
  uint32_t ThreadId() const { return m_threadId.load(); }

 protected:
  virtual void Run() = 0;
  // Derived destructors call this first so that their Run never sees a
  // half-destroyed object.
  void StopAndJoin();

 private:
  void Entry();
  void JoinEnded();

  std::thread m_thread;
  std::atomic<bool> m_alive{false};  // the "thread handle" of the platform
  std::atomic<uint32_t> m_threadId{0};
  std::atomic<bool> m_running{false};
  std::mutex m_endLock;
  std::condition_variable m_ended;
};

// A thread that runs a member operation of its owner, taking the thread
// object so that the operation can poll IsRunning.
template <typename T>
class CTBThread : public CBThread {
 public:
  using Callback = void (T::*)(CTBThread<T>* thread);

  ~CTBThread() override { StopAndJoin(); }

  // False, changing nothing, while a thread is alive.
  bool Start(T* owner, Callback callback, uint32_t stackSize = 0, bool startRunning = true) {
    if (IsAlive()) return false;
    m_owner = owner;
    m_callback = callback;
    return CBThread::Start(stackSize, startRunning);
  }

 protected:
  void Run() override {
    if (m_owner != nullptr && m_callback != nullptr) (m_owner->*m_callback)(this);
  }

 private:
  T* m_owner = nullptr;
  Callback m_callback = nullptr;
};
