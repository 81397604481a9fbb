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

// A destination that lends its own memory for the next bytes, so that a
// reader receives into it without a copy. Lend offers room for at most
// `length` bytes, lowering `length` to what it offers (at least 1 when it
// was at least 1); Commit takes the `count` bytes placed there and is false
// when the destination takes nothing more (a write failed).
class IBReceiver {
 public:
  virtual uint8_t* Lend(uint32_t& length) = 0;
  virtual bool Commit(uint32_t count) = 0;

 protected:
  virtual ~IBReceiver() = default;
};
