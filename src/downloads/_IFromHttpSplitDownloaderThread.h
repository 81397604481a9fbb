#pragma once
// What a split-download worker asks of its downloader, called on the
// worker's own thread: a range to fetch, its life events and each piece of
// data it has written.

#include <cstdint>

class CHttpSplitDownloaderThread;

// Worker events.
enum : int32_t {
  EN_HSDT_THREAD_START = 0,
  EN_HSDT_THREAD_END = 1,
  EN_HSDT_GETFILE_DONE = 2,
  EN_HSDT_GETFILE_THREAD_STOP = 3,
  EN_HSDT_CREATEFILE_FAIL = 4,
  EN_HSDT_REFUSED = 5,  // the server refused the range three times (404, 410 ...)
};

class _IFromHttpSplitDownloaderThread {
 public:
  virtual bool IFromHttpSplitDownloaderThread_GetRange(CHttpSplitDownloaderThread* worker) = 0;
  virtual void IFromHttpSplitDownloaderThread_OnMessage(CHttpSplitDownloaderThread* worker,
                                                        int32_t code) = 0;
  virtual void IFromHttpSplitDownloaderThread_OnReceive(CHttpSplitDownloaderThread* worker,
                                                        uint32_t bytes) = 0;

 protected:
  virtual ~_IFromHttpSplitDownloaderThread() = default;
};
