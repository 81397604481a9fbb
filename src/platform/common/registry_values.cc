#include "platform/common/registry_values.h"

#include <cstring>

#include "platform/registry.h"

namespace platform::registry {

long GiveValue(const std::vector<uint8_t>& bytes, uint32_t kind, uint32_t* type, uint8_t* data,
               uint32_t* size) {
  if (type) *type = kind;
  uint32_t capacity = size ? *size : 0;
  if (size) *size = static_cast<uint32_t>(bytes.size());
  if (!data) return kErrorSuccess;
  if (bytes.size() > capacity) return kErrorMoreData;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return kErrorSuccess;
}

}  // namespace platform::registry
