#pragma once
// What a split-download worker tells the downloader of the range it holds,
// on the worker's own thread: each piece of data it has written, how the
// range ended, and a failure that ends the whole download. The ranges come
// from a _ISplitRangeSource.

#include <cstdint>
#include <memory>
#include <string>

#include "base/StopCause.h"
#include "downloads/CRangeFile.h"
#include "downloads/PresentSpans.h"

class CFileWriter;
class CHttpSplitDownloaderThread;
class _IFromHttpSplitDownloaderThread;

// How a range ended.
enum SplitWorkerEvent : int32_t {
  EN_HSDT_GETFILE_DONE = 2,
  EN_HSDT_GETFILE_THREAD_STOP = 3,
  EN_HSDT_CREATEFILE_FAIL = 4,
  // The server answered a ranged GET with the whole file (200); the range
  // is given back.
  EN_HSDT_RANGE_IGNORED = 5,
};

// The answer to a range request. kLater: nothing now, ask again shortly.
enum class RangeAnswer { kRefused, kGiven, kLater };

// One range of one file, handed to a worker by value: the worker owns it
// until it gives it back with one of the events or a failure, and
// moves `first` on by the bytes it has written.
struct SplitAssignment {
  // The file's downloader: it takes the events, bytes and failure of this
  // range.
  _IFromHttpSplitDownloaderThread* download = nullptr;
  uint64_t serial = 0;            // tells this file's download from others of the same downloader
  CFileWriter* writer = nullptr;  // the data file
  std::string url;
  uint32_t address = 0;
  uint64_t first = 0;  // the first byte still missing
  uint64_t last = 0;   // the range's last byte
  // Ask without a Range header and keep only the range's bytes.
  bool wholeBody = false;
  // Bytes of the range already in the file (an update's reused blocks):
  // passed over, never asked for. Null for a plain download.
  std::shared_ptr<const PresentSpans> present;
  // The size the answers must state (the Content-Range total, or a whole
  // body's Content-Length); 0: not checked.
  uint64_t total = 0;
  // The file is received in memory until its first run is handed over
  // (TakeFirstRun), which writes it whole or makes its partial file.
  bool inMemory = false;
  // No byte of the file has arrived in this run: a refusal (404, 410 ...)
  // ends the download at once, as a refused HEAD did, instead of after the
  // retries a refusal in the middle of a download gets.
  bool firstContact = false;

  bool Received() const { return first > last; }
};

class _IFromHttpSplitDownloaderThread {
 public:
  virtual void IFromHttpSplitDownloaderThread_OnMessage(CHttpSplitDownloaderThread* worker,
                                                        SplitWorkerEvent code) = 0;
  // False when the progress could not be recorded: the range ends as a
  // failed write.
  virtual bool IFromHttpSplitDownloaderThread_OnReceive(CHttpSplitDownloaderThread* worker,
                                                        uint32_t bytes) = 0;
  // `bytes` of the range were in the file already and are passed over:
  // counted in the state, not as received. False as for OnReceive.
  virtual bool IFromHttpSplitDownloaderThread_OnPresent(CHttpSplitDownloaderThread* worker,
                                                        uint64_t bytes) = 0;
  // The first run of a range received in memory (SplitAssignment::inMemory),
  // as CRangeFile::FirstRunTaker: kTaken when it holds the whole file, which
  // is then accounted as written and kept until it is written whole.
  virtual CRangeFile::Take IFromHttpSplitDownloaderThread_TakeFirstRun(
      CHttpSplitDownloaderThread* worker, uint64_t offset, uint8_t* data, uint32_t length,
      int& error) = 0;
  // The worker gives its range back; the download ends with `cause`.
  virtual void IFromHttpSplitDownloaderThread_OnFailure(CHttpSplitDownloaderThread* worker,
                                                        StopCause cause) = 0;

 protected:
  virtual ~_IFromHttpSplitDownloaderThread() = default;
};
