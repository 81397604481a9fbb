#pragma once
// The most connections one file is downloaded over. The game information's
// connection count, the multi-file and split downloaders, the state file's
// ranges and the rate limiter's queue all stop at this one number.

#include <cstdint>

inline constexpr uint32_t kMaxWorkers = 32;

// A requested number of workers within 1 to kMaxWorkers; 0 gives 1.
constexpr uint32_t ClampWorkers(uint32_t workers) {
  return workers == 0 ? 1 : (workers > kMaxWorkers ? kMaxWorkers : workers);
}
