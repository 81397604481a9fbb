#pragma once
// Waitable kernel objects: an event and a named mutex. Wait returns the
// platform's wait results.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/CBObject.h"
#include "platform/named_lock.h"

inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 258;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

class CBWaitableObject : public CBObject {
 public:
  ~CBWaitableObject() override = default;
  // Part of the shared layout; the launcher never calls these two.
  virtual bool Lock(uint32_t, uint32_t) { return true; }
  virtual void Unlock() = 0;

  // WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT, or WAIT_FAILED without a
  // handle.
  virtual uint32_t Wait(uint32_t timeoutMs) = 0;
  virtual void Close() = 0;
  virtual bool HasHandle() const = 0;
};

class CBEvent : public CBWaitableObject {
 public:
  ~CBEvent() override { Close(); }
  // Closes a handle already held first. Named events are process-local here:
  // the launcher's one event is unnamed.
  bool Create(bool initialState, bool manualReset, const char* name = nullptr,
              void* security = nullptr);
  bool Set();
  bool Reset();
  void Unlock() override { Set(); }
  uint32_t Wait(uint32_t timeoutMs) override;
  void Close() override;
  bool HasHandle() const override { return m_state != nullptr; }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable signal;
    bool signalled = false;
    bool manualReset = false;
  };
  std::unique_ptr<State> m_state;
};

// A named mutex, per user, across processes. Create also takes ownership
// when no other process holds it; AlreadyExisted() then tells the two cases
// apart, as the platform's already-exists error does right after the call.
class CBMutex : public CBWaitableObject {
 public:
  ~CBMutex() override { Close(); }
  bool Create(bool initialOwner, uint32_t reserved, const std::string& name,
              void* security = nullptr);
  bool AlreadyExisted() const { return m_alreadyExisted; }
  void Unlock() override { m_lock.Release(); }
  uint32_t Wait(uint32_t timeoutMs) override;
  void Close() override { m_lock.Close(); }
  bool HasHandle() const override { return m_lock.IsOpen(); }

 private:
  platform::NamedLock m_lock;
  bool m_alreadyExisted = false;
};
