/*
 * Reads the calling thread's last Windows error and turns error codes into the system's message
 * text, without the closing line break and full stop.
 */
#include "platform/system_error.h"

#include "platform/windows/wide.h"

namespace platform {

int LastSystemError() {
  return static_cast<int>(GetLastError());
}

std::string SystemErrorText(int error) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code without a system text gives, say, "error 12345".
  std::string out = n > 0 ? windows::Narrow(text, n) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

}  // namespace platform
