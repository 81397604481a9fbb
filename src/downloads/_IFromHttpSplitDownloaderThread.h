#pragma once
// What a split-download worker asks of its downloader, called on the
// worker's own thread: a range to fetch, its life events, each piece of
// data it has written, and a failure that ends the whole download.

#include <cstdint>

#include "base/StopCause.h"

class CHttpSplitDownloaderThread;

// Worker events.
enum : int32_t {
  EN_HSDT_THREAD_START = 0,
  EN_HSDT_THREAD_END = 1,
  EN_HSDT_GETFILE_DONE = 2,
  EN_HSDT_GETFILE_THREAD_STOP = 3,
  EN_HSDT_CREATEFILE_FAIL = 4,
  // The server answered a ranged GET with the whole file (200); the range
  // is given back.
  EN_HSDT_RANGE_IGNORED = 5,
};

// The answer to a range request. kLater: nothing now, ask again shortly.
enum class RangeAnswer { kRefused, kGiven, kLater };

class _IFromHttpSplitDownloaderThread {
 public:
  virtual RangeAnswer IFromHttpSplitDownloaderThread_GetRange(
      CHttpSplitDownloaderThread* worker) = 0;
  virtual void IFromHttpSplitDownloaderThread_OnMessage(CHttpSplitDownloaderThread* worker,
                                                        int32_t code) = 0;
  virtual void IFromHttpSplitDownloaderThread_OnReceive(CHttpSplitDownloaderThread* worker,
                                                        uint32_t bytes) = 0;
  // The worker gives its range back and ends; the download ends with `cause`.
  virtual void IFromHttpSplitDownloaderThread_OnFailure(CHttpSplitDownloaderThread* worker,
                                                        StopCause cause) = 0;

 protected:
  virtual ~_IFromHttpSplitDownloaderThread() = default;
};
