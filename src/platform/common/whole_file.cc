// A whole file read through the platform's own calls, so that a UTF-8 path
// reaches the system as it is: the C++ streams pass a narrow path in the
// system's code page on Windows, where a name outside it cannot be opened.

#include "platform/files.h"

namespace platform {

bool ReadWholeFile(const std::string& path, std::string& text) {
  text.clear();
  FileHandle file = OpenFile(path, true, false, Disposition::kOpenExisting);
  if (file == kInvalidFile) return false;
  char buffer[16 * 1024];
  bool ok = true;
  for (;;) {
    int64_t got = ReadFile(file, buffer, sizeof buffer);
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  CloseFile(file);
  return ok;
}

}  // namespace platform
