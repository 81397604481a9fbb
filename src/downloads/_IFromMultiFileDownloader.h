#pragma once
// How the multi-file downloader tells its owner about a game's download,
// always on the user-interface thread: kind 0 code 0 when the check pass is
// over, kind 1 with code 0 (every file in place) or the failing file's code
// 1 to 3. The owner may reset the downloader from inside the call.

#include <cstdint>

class CMultiFileDownloader;

class _IFromMultiFileDownloader {
 public:
  virtual void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader, uint32_t kind,
                                                  int32_t code) = 0;

 protected:
  virtual ~_IFromMultiFileDownloader() = default;
};
