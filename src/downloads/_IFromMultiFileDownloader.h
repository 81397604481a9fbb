#pragma once
// How the multi-file downloader tells its owner about a game's download,
// always on the user-interface thread: kind 0 code 0 when the check pass is
// over, kind 1 with code 0 (every file in place) or the failing file's code
// 1 to 3. The owner may reset the downloader from inside the call.

#include <cstdint>

#include "downloads/_IFromHttpSplitDownloader.h"

class CMultiFileDownloader;

// Message kinds.
enum MultiFileMessage : uint32_t {
  kMultiFileChecked = 0,  // the check pass is over (code 0)
  kMultiFileEnded = 1,    // the download ended; the code is a SplitResult
};

class _IFromMultiFileDownloader {
 public:
  virtual void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader,
                                                  MultiFileMessage kind, SplitResult code) = 0;

 protected:
  virtual ~_IFromMultiFileDownloader() = default;
};
