#pragma once
// The split downloader's result for one file, sent from a worker thread
// while the downloader's lock is held: the receiver must neither block nor
// call back into the downloader.

#include <cstdint>

class CHttpSplitDownloader;

// Results.
enum SplitResult : int32_t {
  kSplitComplete = 0,        // finished, renamed, digest matches
  kSplitIncomplete = 1,      // every worker ended and the file is not complete
  kSplitDigestMismatch = 2,  // wrong digest, or none in 10 tries
  kSplitFinishFailed = 3,    // the data file could not be opened for finishing
};

class _IFromHttpSplitDownloader {
 public:
  virtual void IFromHttpSplitDownloader_OnMessage(CHttpSplitDownloader* downloader,
                                                  SplitResult code) = 0;

 protected:
  virtual ~_IFromHttpSplitDownloader() = default;
};
