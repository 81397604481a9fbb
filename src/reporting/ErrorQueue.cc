#include "reporting/ErrorQueue.h"

#include <ctime>
#include <vector>

#include "base/LocalTime.h"
#include "base/Text.h"
#include "system/CBRegKey.h"
#include "system/RegistrySubtree.h"

using namespace platform::registry;

namespace {

// One per process, so that names stay distinct within one second.
uint32_t g_nErrCounter = 0;

bool OpenQueue(CBRegKey& key) {
  return key.Open(kHkeyCurrentUser, kErrLogKey);
}

uint32_t ValueCount(const CBRegKey& key, bool& ok) {
  uint32_t values = 0;
  ok = QueryRegKeyInfo(key.Handle(), nullptr, &values) == kErrorSuccess;
  return values;
}

// The whole queue goes, with anything someone put below it.
void DropQueue() {
  CBRegKey parent;
  if (parent.Open(kHkeyCurrentUser, kErrLogParentKey))
    DeleteRegistrySubtree(parent.Handle(), "ErrLog");
}

}  // namespace

std::string QueuedErrorName(int64_t unixSeconds, uint32_t counter) {
  std::time_t when = static_cast<std::time_t>(unixSeconds);
  std::tm local = LocalTime(when);
  char stamp[32];
  // The two-digit year is the name's own format.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
  if (std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &local) == 0) stamp[0] = 0;
#pragma GCC diagnostic pop
  return Format("%s%03u", stamp, counter);
}

bool QueueError(uint32_t code) {
  if (g_nErrCounter >= 1000) g_nErrCounter = 0;
  CBRegKey key;
  if (!OpenQueue(key) && !key.Create(kHkeyCurrentUser, kErrLogKey)) return false;
  std::string name = QueuedErrorName(std::time(nullptr), g_nErrCounter++);
  uint8_t data[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                     static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
  return SetRegValue(key.Handle(), name, kRegDword, data, sizeof data) == kErrorSuccess;
}

uint32_t GetQueuedError() {
  CBRegKey key;
  if (!OpenQueue(key)) return 0;
  bool ok = false;
  uint32_t values = ValueCount(key, ok);
  if (!ok || values == 0) return 0;
  for (; values > kMaxQueuedErrors; --values) {
    std::string name;
    if (EnumRegValue(key.Handle(), 0, &name, nullptr, nullptr) != kErrorSuccess ||
        DeleteRegValue(key.Handle(), name) != kErrorSuccess) {
      break;  // the front read below decides
    }
  }
  // A zero at the front would read as an empty queue and hold back every
  // error behind it for good; it is no error code, so it is dropped.
  for (; values > 0; --values) {
    std::string name;
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
    bool read = EnumRegValue(key.Handle(), 0, &name, &type, &data) == kErrorSuccess;
    if (!read || name.size() > 32 || type != kRegDword || data.size() != 4) break;
    uint32_t code =
        data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    if (code != 0) return code;
    if (DeleteRegValue(key.Handle(), name) != kErrorSuccess) break;
  }
  if (values == 0) return 0;
  key.Close();
  DropQueue();
  return 0;
}

void DeleteQueuedErrors(uint32_t count) {
  CBRegKey key;
  if (!OpenQueue(key)) return;
  bool ok = false;
  uint32_t values = ValueCount(key, ok);
  if (!ok) return;
  std::vector<std::string> names;
  for (uint32_t index = 0; index < count && index < values; ++index) {
    std::string name;
    if (EnumRegValue(key.Handle(), index, &name, nullptr, nullptr) != kErrorSuccess) {
      key.Close();
      DropQueue();
      return;
    }
    names.push_back(std::move(name));
  }
  for (const std::string& name : names) DeleteRegValue(key.Handle(), name);
}
