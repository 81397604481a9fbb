#pragma once
// Where a split-download worker gets its work: a range of one file at a
// time, on the worker's own thread. The file's downloader then takes the
// range's bytes and events (_IFromHttpSplitDownloaderThread).

#include "downloads/_IFromHttpSplitDownloaderThread.h"

class _ISplitRangeSource {
 public:
  virtual RangeAnswer ISplitRangeSource_GetRange(CHttpSplitDownloaderThread* worker,
                                                 SplitAssignment& assignment) = 0;

 protected:
  virtual ~_ISplitRangeSource() = default;
};
