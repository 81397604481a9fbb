#include "platform/named_lock.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/files.h"
#include "platform/linux/retry.h"

namespace platform {

using linux_detail::RetryOnEintr;

NamedLock::~NamedLock() {
  Close();
}

std::string NamedLock::PathFor(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0' && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    return std::string(runtime) + "/" + name + ".lock";
  }
  // Not straight in the shared temporary folder: another user could take
  // the name first and keep every launcher of this user from starting.
  std::string own = TempFolder();
  if (!own.empty()) return own + name + ".lock";
  std::string tmp = g_get_tmp_dir();
  return tmp + "/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

bool NamedLock::Create(const std::string& name, bool& alreadyHeld) {
  Close();
  alreadyHeld = false;
  std::string path = PathFor(name);
  m_handle = RetryOnEintr(
      [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (m_handle < 0) return false;
  if (RetryOnEintr([&] { return ::flock(m_handle, LOCK_EX | LOCK_NB); }) == 0) {
    m_held = true;
  } else {
    alreadyHeld = true;
  }
  return true;
}

bool NamedLock::Acquire(uint32_t timeoutMs) {
  if (m_handle < 0) return false;
  if (m_held) return true;
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (RetryOnEintr([&] { return ::flock(m_handle, LOCK_EX | LOCK_NB); }) == 0) {
      m_held = true;
      return true;
    }
    if (errno != EWOULDBLOCK) return false;
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (timeoutMs != 0xFFFFFFFFu && waited.count() >= timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void NamedLock::Release() {
  if (m_handle >= 0 && m_held) ::flock(m_handle, LOCK_UN);
  m_held = false;
}

void NamedLock::Close() {
  Release();
  if (m_handle >= 0) ::close(m_handle);
  m_handle = -1;
}

}  // namespace platform
