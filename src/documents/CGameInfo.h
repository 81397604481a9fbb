#pragma once
// The game information document read into the record the multi-file
// downloader starts from: game id, connections per file, availability, the
// download server's address and the files with their total size. Reading
// resolves the server's host name when the document gives no address, which
// blocks the calling (user-interface) thread for at most three look-ups.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "documents/CGameFile.h"

// Result codes of the reading.
enum : uint32_t {
  kGameInfoOk = 0,
  kGameInfoCleared = 1,  // after construction or Clear
  kGameInfoBadDocument = 257,
  kGameInfoNoRoot = 258,
  kGameInfoNoResult = 259,
  kGameInfoResultNotZero = 260,
  kGameInfoNoId = 261,
  kGameInfoNoSession = 262,
  kGameInfoNoStatus = 263,
  kGameInfoNoFiles = 273,
  kGameInfoNoHost = 274,
  kGameInfoUnresolved = 275,
  kGameInfoNoUrl = 289,
  kGameInfoNoMd5 = 291,
  kGameInfoNoLength = 292,
  kGameInfoZeroTotal = 293,
  kGameInfoBadLength = 294,  // a "length" that is negative or not a number
  kGameInfoBadSha256 = 295,  // a "sha256" that is not 64 hex digits
  kGameInfoNoFileElements = 304,
  kGameInfoSameFinalName = 305,  // two files would take the same name in the folder
};

class CGameInfo {
 public:
  // A host name to an IPv4 address in network byte order, 0 when it cannot
  // be resolved; and the pause after a failed try.
  using Resolver = std::function<uint32_t(const std::string& host)>;
  using Pause = std::function<void(uint32_t ms)>;

  CGameInfo() = default;
  CGameInfo(const CGameInfo&) = delete;
  CGameInfo& operator=(const CGameInfo&) = delete;

  // Clears the record, reads the document text (UTF-8, up to the first zero
  // byte), stores the code in m_nError and returns true when it is 0. The
  // host is looked up with `resolve` (given the host part of "host", without
  // a ":port" or path) up to three times; without `pause` the pauses sleep.
  bool Read(const char* text, const Resolver& resolve, const Pause& pause = {});
  // As Read, but without "ip" the address stays 0 for the caller to find:
  // m_strLookupName is the name Read would look up (empty when "host" has
  // no usable name).
  bool ReadWithoutLookup(const char* text);
  void Clear();

  static constexpr int kResolveTries = 3;
  static constexpr uint32_t kResolvePauseMs = 500;

  std::vector<std::unique_ptr<CGameFile>> m_files;  // document order
  uint32_t m_nId = 0;
  uint32_t m_nWorkers = 0;       // 1 to 32
  uint32_t m_bNotAvailable = 0;  // "status" does not begin with "Y"
  uint32_t m_dwAddress = 0;      // network byte order
  uint32_t m_nError = kGameInfoCleared;
  int32_t m_nResult = 0;
  uint64_t m_nTotalSize = 0;
  uint32_t m_bAddressGiven = 0;  // the address came from "ip"
  std::string m_strHost;         // "host" as written
  std::string m_strLookupName;   // the name of "host", set when there is no "ip"

 private:
  uint32_t ReadDocument(const char* text, const Resolver* resolve, const Pause& pause);
};
