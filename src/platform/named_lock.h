#pragma once
// A lock named per user, visible to every process of that user, released by
// the kernel when its holder dies: an exclusive flock on a file named after
// it in $XDG_RUNTIME_DIR (else the temporary folder, with the user id in the
// name).

#include <cstdint>
#include <string>

namespace platform {

class NamedLock {
 public:
  NamedLock() = default;
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // Opens the lock file and tries to take the lock. Returns false when the
  // lock file cannot be opened. `alreadyHeld` tells whether another holder
  // had it; the object then stays open without holding it.
  bool Create(const std::string& name, bool& alreadyHeld);
  // Takes the lock, polling until `timeoutMs` (0xFFFFFFFF: no limit).
  bool Acquire(uint32_t timeoutMs);
  void Release();
  void Close();
  bool IsOpen() const { return m_handle != -1; }
  bool IsHeld() const { return m_held; }

  static std::string PathFor(const std::string& name);

 private:
  intptr_t m_handle = -1;  // a descriptor or a system handle
  bool m_held = false;
};

}  // namespace platform
