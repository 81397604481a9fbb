#pragma once
// How every registry store hands a value's bytes to its caller, so that each
// system answers buffer sizes alike.

#include <cstdint>
#include <vector>

namespace platform::registry {

// Gives `kind` in *type and the bytes' count in *size (when asked for); with
// `data`, copies the bytes there when *size (the buffer's size on entry) is
// large enough, else kErrorMoreData.
long GiveValue(const std::vector<uint8_t>& bytes, uint32_t kind, uint32_t* type, uint8_t* data,
               uint32_t* size);

}  // namespace platform::registry
