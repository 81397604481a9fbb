/*
 * Turns counts of done blocks into bytes: of 2.5 MiB, two done blocks including the last make 1.5
 * MiB.
 */
#include "downloads/SplitDownloadLayout.h"

namespace splitlayout {

uint64_t DoneBytes(uint64_t size, uint32_t doneBlocks, bool lastBlockDone, uint64_t partialBytes) {
  uint64_t rest = size % kBlockSize;
  if (rest != 0 && lastBlockDone && doneBlocks > 0) {
    return (doneBlocks - 1) * kBlockSize + rest + partialBytes;
  }
  return doneBlocks * kBlockSize + partialBytes;
}

}  // namespace splitlayout
