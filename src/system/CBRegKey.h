#pragma once
// CBRegKey holds one open registry key for the length of a command: opening
// or creating through it first closes what it holds, and destroying it
// closes the key. It keeps the error code of its last registry call. One
// thread at a time.

#include <string>

#include "platform/registry.h"

class CBRegKey {
 public:
  CBRegKey() = default;
  ~CBRegKey() { Close(); }
  CBRegKey(const CBRegKey&) = delete;
  CBRegKey& operator=(const CBRegKey&) = delete;

  // An existing key.
  bool Open(platform::registry::KeyHandle parent, const std::string& subKey);
  // The key, with every missing key on its path; an existing key counts.
  bool Create(platform::registry::KeyHandle parent, const std::string& subKey);
  void Close();

  bool IsOpen() const { return m_hKey != 0; }
  platform::registry::KeyHandle Handle() const { return m_hKey; }
  long Error() const { return m_lError; }

 private:
  platform::registry::KeyHandle m_hKey = 0;
  long m_lError = platform::registry::kErrorSuccess;
};
