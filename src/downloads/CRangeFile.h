#pragma once
// A download worker's handle of the data file: sequential writes from the
// range's first byte that stop at the range's end, so that a server sending
// more than was asked for can never write into other blocks or into the
// state area after the data.
//
// Pieces are gathered and written in runs of up to kRunSize bytes: with 32
// workers writing 4 KiB pieces into one file, the kernel's per-file write
// lock was contended for most of the CPU time. On a slow link a run is
// also written once it is kRunAgeMs old, so that progress shows within a
// progress tick instead of after 256 KiB. A byte is handed on as
// written (TakeWritten) only once it is in the file, so the download state
// never counts bytes that a crash could lose. After a failed write it
// refuses every write until the next SetRange, so that no later piece is
// written, or counted, in the place of the lost run.

#include <cstdint>
#include <vector>

#include "base/CBFile.h"

class CRangeFile : public CBFile {
 public:
  static constexpr uint32_t kRunSize = 262144;
  static constexpr uint32_t kRunAgeMs = 200;

  // The next write goes to `first`; nothing at or after `end` is written.
  // `bodyStart` is the file offset of the first byte the stream will carry
  // when it is not `first` (a whole body read to resume at `first`): the
  // bytes before `first` are dropped. Call after Flush; clears a failure.
  bool SetRange(uint64_t first, uint64_t end);
  bool SetRange(uint64_t first, uint64_t end, uint64_t bodyStart);
  uint32_t Write(const void* buffer, uint32_t length) override;
  // Writes what is gathered; false when this or an earlier write failed.
  bool Flush();
  bool Failed() const { return m_bFailed != 0; }
  // Bytes written to the file since the last call.
  uint32_t TakeWritten();
  // The system's error number of the failed write, 0 when none failed.
  int Error() const { return m_nError; }

 private:
  std::vector<uint8_t> m_run;
  uint64_t m_nRunStart = 0;  // file offset of m_run[0]
  uint64_t m_nEnd = 0;
  uint64_t m_nSkip = 0;      // stream bytes still to drop before `first`
  uint32_t m_dwRunBorn = 0;  // when the run's first byte was gathered
  uint32_t m_nWritten = 0;
  uint32_t m_bFailed = 0;
  int m_nError = 0;
};
