#pragma once
// One file of a game download as the game information document names it:
// where to fetch it (host and path, no scheme), its digest, its size and
// whether it is the program to run afterwards, and the SHA-256 of the whole
// file when the portal gives one. Owned by its CGameInfo.

#include <cstdint>
#include <string>

struct CGameFile {
  std::string m_strUrl;     // "host" followed directly by "url"
  std::string m_strDigest;  // the "md5" text
  uint64_t m_nSize = 0;
  uint32_t m_bExecute = 0;  // 1 when "execute" is exactly "true"
  std::string m_strSha256;  // optional "sha256": 64 hex digits of the whole file, or empty
  // Optional "signature": "host" followed by the block signature's path, or
  // empty; an update then fetches only the blocks the old copy lacks.
  std::string m_strSignatureUrl;
};
