#pragma once
// A download worker's handle of the data file: sequential writes from the
// range's first byte that stop at the range's end, so that a server sending
// more than was asked for can never write into other blocks or into the
// state area after the data.
//
// The body is received straight into run buffers of the file's writer
// (CFileWriter), which writes them one thread at a time: a run is handed
// over at kRunSize bytes, at the range's end, or once it is kRunAgeMs old,
// so that on a slow link progress shows within a progress tick instead of
// after 256 KiB. A byte is handed on as written (TakeWritten) only once it
// is in the file, so the download state never counts bytes that a crash
// could lose. After a failed write it takes nothing more until the next
// SetRange, and none of its later runs is written or counted in the place
// of the lost one. Used by one worker thread.

#include <cstdint>
#include <memory>

#include "base/IBStream.h"
#include "downloads/CFileWriter.h"

class CRangeFile : public IBReceiver {
 public:
  // Who is offered the first run handed over, before the writer: a small
  // file received in memory takes a run that holds all of it, to be
  // written whole later. kTaken: the buffer is the taker's now and its
  // bytes are accounted by it; kWriter: the writer is open and takes the
  // run; kFailed: neither, the file cannot be written (the system's error
  // number in `error`).
  enum class Take { kTaken, kWriter, kFailed };
  class FirstRunTaker {
   public:
    virtual Take TakeFirstRun(uint64_t offset, uint8_t* data, uint32_t length, int& error) = 0;

   protected:
    virtual ~FirstRunTaker() = default;
  };

  static constexpr uint32_t kRunSize = CFileWriter::kRunSize;
  static constexpr uint32_t kRunAgeMs = 200;

  // `writer` is open and outlives the handle.
  explicit CRangeFile(CFileWriter& writer) : m_writer(writer) {}
  ~CRangeFile();
  CRangeFile(const CRangeFile&) = delete;
  CRangeFile& operator=(const CRangeFile&) = delete;

  // The next byte goes to `first`; nothing at or after `end` is written.
  // `bodyStart` is the file offset of the first byte the stream will carry
  // when it is not `first` (a whole body read to resume at `first`): the
  // bytes before `first` are dropped. Call after WriteOut; clears a failure.
  void SetRange(uint64_t first, uint64_t end);
  void SetRange(uint64_t first, uint64_t end, uint64_t bodyStart);

  // The first run handed over is offered to `taker` (null: none); until
  // then the writer may be without a file. Call after SetRange.
  void OfferFirstRunTo(FirstRunTaker* taker) { m_pTaker = taker; }

  // IBReceiver. Commit is false once a write of this range has failed.
  uint8_t* Lend(uint32_t& length) override;
  bool Commit(uint32_t count) override;

  // Hands the gathered run over and waits until every run of the range is
  // in the file; false when this or an earlier write failed.
  bool WriteOut();
  // Every byte up to the range's end has arrived (not necessarily written).
  bool AtEnd() const { return m_nSkip == 0 && Position() >= m_nEnd; }
  // Bytes written to the file since the last call.
  uint32_t TakeWritten() { return m_client.written.exchange(0, std::memory_order_acquire); }
  // What TakeWritten would take now.
  uint32_t Written() const { return m_client.written.load(std::memory_order_relaxed); }
  // The system's error number of the failed write, 0 when none failed.
  int Error() const;

 private:
  static constexpr uint32_t kDropSize = 65536;

  uint64_t Position() const { return m_nRunStart + m_nFill; }
  bool Failed() const { return m_client.failed.load(std::memory_order_acquire); }
  void HandOver();
  // The run went to the taker (or failed there); false: to the writer.
  bool Offered();

  CFileWriter& m_writer;
  CFileWriter::Client m_client;
  uint8_t* m_pRun = nullptr;  // the run being filled, lent by the writer
  uint32_t m_nFill = 0;
  uint64_t m_nRunStart = 0;  // file offset of m_pRun[0]
  uint64_t m_nEnd = 0;
  uint64_t m_nSkip = 0;      // stream bytes still to drop before `first`
  uint32_t m_dwRunBorn = 0;  // when the run's first byte arrived
  bool m_bDropLent = false;  // the last Lend gave the drop buffer
  FirstRunTaker* m_pTaker = nullptr;
  // Where bytes to be dropped (before `first`, past the end) are received.
  std::unique_ptr<uint8_t[]> m_pDrop;
};
