#include "platform/named_lock.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/windows/wide.h"

namespace platform {

using windows::FromHandle;
using windows::ToHandle;
using windows::Wide;

namespace {

// An exclusive lock on the file's first byte; the system drops it when the
// handle is closed, also by the death of its process.
bool TryLock(intptr_t handle) {
  OVERLAPPED at{};
  return LockFileEx(ToHandle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &at) != 0;
}

}  // namespace

NamedLock::~NamedLock() {
  Close();
}

// The user's own temporary folder: no other user can take the name first.
std::string NamedLock::PathFor(const std::string& name) {
  return TempFolder() + name + ".lock";
}

bool NamedLock::Create(const std::string& name, bool& alreadyHeld) {
  Close();
  alreadyHeld = false;
  if (TempFolder().empty()) return false;
  std::string path = PathFor(name);
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  m_handle = FromHandle(file);
  if (TryLock(m_handle)) {
    m_held = true;
  } else {
    alreadyHeld = true;
  }
  return true;
}

bool NamedLock::Acquire(uint32_t timeoutMs) {
  if (m_handle == -1) return false;
  if (m_held) return true;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (TryLock(m_handle)) {
      m_held = true;
      return true;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return false;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (timeoutMs != 0xFFFFFFFFu && waited.count() >= timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void NamedLock::Release() {
  if (m_handle != -1 && m_held) {
    OVERLAPPED at{};
    UnlockFileEx(ToHandle(m_handle), 0, 1, 0, &at);
  }
  m_held = false;
}

void NamedLock::Close() {
  Release();
  if (m_handle != -1) CloseHandle(ToHandle(m_handle));
  m_handle = -1;
}

}  // namespace platform
