#pragma once
// A disk without room past `offset`: while an object lives, the process may
// not write at or past that offset of any file (a write that starts below
// is cut short there). With `once` the first write refused lifts the limit
// again, as a disk that is full for a moment. The limit is the process's
// file size limit, so the writes fail with EFBIG in the code under test,
// which needs no seam for it.

#include <cstdint>

class FailingWrite {
 public:
  explicit FailingWrite(uint64_t offset, bool once = true);
  ~FailingWrite();
  FailingWrite(const FailingWrite&) = delete;
  FailingWrite& operator=(const FailingWrite&) = delete;

  // Writes refused so far.
  int Hits() const;
};
