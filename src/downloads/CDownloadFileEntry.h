#pragma once
// One file of a game download as the multi-file downloader keeps it: its
// own copy of what the game information said, and what the check pass found
// on disk.

#include <cstdint>
#include <memory>
#include <string>

#include "downloads/PresentSpans.h"

struct CDownloadFileEntry {
  std::string m_strUrl;     // host and path, no scheme; the last segment names the file
  std::string m_strDigest;  // expected digest
  uint64_t m_nSize = 0;
  uint64_t m_nPresent = 0;       // bytes found present by the check pass
  uint32_t m_bComplete = 0;      // the whole file with the right digest was found
  uint32_t m_bPartialFound = 0;  // the check pass found a partial file
  // The check pass listed the folder (it exists) and found no partial copy
  // to resume: the file may be fetched as one of nothing on disk
  // (SplitFile::fresh).
  uint32_t m_bNoPartial = 0;
  uint32_t m_bExecute = 0;        // the program to run afterwards (the first such file counts)
  std::string m_strSha256;        // SHA-256 of the whole file, or empty
  std::string m_strSignatureUrl;  // the block signature, or empty
  // What its partial and finished copies are named after (WorkName).
  std::string m_strWorkName;
  // An update by blocks: what the check pass placed in the partial file
  // beyond its done blocks; null otherwise.
  std::shared_ptr<const PresentSpans> m_present;
};
