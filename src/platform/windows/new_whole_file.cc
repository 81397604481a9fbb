#include "platform/new_whole_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/windows/wide.h"

namespace platform {

using windows::Wide;

namespace {

bool WriteAll(HANDLE file, const void* data, size_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < length) {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes + done, piece, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

// Windows has no file without a name: the bytes go to the staging name,
// which then takes the file's name in one move.
WholeFileResult WriteWholeFile(const std::string& /*folder*/, const std::string& path,
                               const std::string& staging, const void* data, size_t length,
                               bool replace) {
  const std::wstring stagingName = Wide(staging);
  HANDLE file = CreateFileW(stagingName.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return WholeFileResult::kFailed;
  bool written = WriteAll(file, data, length);
  DWORD error = GetLastError();
  CloseHandle(file);
  if (written &&
      MoveFileExW(stagingName.c_str(), Wide(path).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
    return WholeFileResult::kWritten;
  if (written) error = GetLastError();
  DeleteFileW(stagingName.c_str());
  SetLastError(error);
  bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  return taken && !replace ? WholeFileResult::kNameTaken : WholeFileResult::kFailed;
}

}  // namespace platform
