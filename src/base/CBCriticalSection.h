#pragma once
// A recursive lock and its scope guard. The owning thread may lock again and
// must unlock as often.

#include <mutex>

#include "base/CBObject.h"

class CBCriticalSection : public CBObject {
 public:
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

// Locks a critical section for its scope; a null section is allowed and
// locks nothing.
class CBScopedLock {
 public:
  explicit CBScopedLock(CBCriticalSection* section) : m_section(section) {
    if (m_section != nullptr) m_section->Lock();
  }
  explicit CBScopedLock(CBCriticalSection& section) : CBScopedLock(&section) {}
  ~CBScopedLock() {
    if (m_section != nullptr) m_section->Unlock();
  }
  CBScopedLock(const CBScopedLock&) = delete;
  CBScopedLock& operator=(const CBScopedLock&) = delete;

 private:
  CBCriticalSection* m_section;
};
