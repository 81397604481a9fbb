#pragma once
// A download worker's handle of the data file: sequential writes from the
// range's first byte that stop at the range's end, so that a server sending
// more than was asked for can never write into other blocks or into the
// state area after the data.

#include <cstdint>

#include "base/CBFile.h"

class CRangeFile : public CBFile {
 public:
  // The next write goes to `first`; nothing at or after `end` is written.
  bool SetRange(uint64_t first, uint64_t end);
  uint32_t Write(const void* buffer, uint32_t length) override;

 private:
  uint64_t m_nPosition = 0;
  uint64_t m_nEnd = 0;
};
