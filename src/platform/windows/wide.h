#pragma once
// UTF-8 text above the platform, UTF-16 at the system call.

#include <windows.h>

#include <string>

namespace platform::windows {

inline std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

inline std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

inline std::string Narrow(const std::wstring& text) {
  return Narrow(text.data(), text.size());
}

// An environment variable as UTF-8; empty when unset.
inline std::string Environment(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return Narrow(value);
}

// A handle as the platform layer's integer, and back.
inline intptr_t FromHandle(HANDLE handle) {
  return reinterpret_cast<intptr_t>(handle);
}
inline HANDLE ToHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace platform::windows
