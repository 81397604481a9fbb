#pragma once
// The blocks of one worker's current range: a run of consecutive 1 MiB
// blocks of one file and how far the current block got. The file's
// downloader keeps one per worker (the worker itself holds the byte range,
// SplitAssignment); its state object fills and advances it under the
// downloader's lock.

#include <cstdint>

struct CSplitRange {
  static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

  uint32_t block = kNoBlock;  // the block being written; kNoBlock: no range held
  uint32_t count = 0;         // blocks left in the range, the current one included
  uint32_t offset = 0;        // bytes already written in the current block
  uint32_t shortfall = 0;     // 1 MiB minus the last block's length, when the range holds it
};
