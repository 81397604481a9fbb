#pragma once
// A byte stream. Read and Write return the byte count or kStreamError
// (all ones), which never equals a requested length.

#include <cstdint>

inline constexpr uint32_t kStreamError = 0xFFFFFFFFu;

class IBStream {
 public:
  virtual uint32_t Read(void* buffer, uint32_t length) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t length) = 0;

 protected:
  ~IBStream() = default;
};
