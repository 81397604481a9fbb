#include "system/DownloadRateLimit.h"

#include "platform/registry.h"

using namespace platform::registry;

namespace {
constexpr const char* kLauncherKey = "SOFTWARE\\Vantexo\\Vantexor";
}

uint64_t LoadDownloadRateLimit() {
  KeyHandle key = 0;
  if (OpenRegKey(kHkeyCurrentUser, kLauncherKey, &key) != kErrorSuccess) return 0;
  uint32_t type = 0;
  uint8_t data[4] = {};
  uint32_t size = sizeof data;
  long result = QueryRegValue(key, kDownloadRateLimitValue, &type, data, &size);
  CloseRegKey(key);
  if (result != kErrorSuccess || type != kRegDword || size != 4) return 0;
  uint32_t kib = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
  return uint64_t{kib} * 1024;
}
