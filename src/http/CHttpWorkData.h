#pragma once
// One request for an HTTP work thread: what to fetch or post, where the body
// goes, and, once finished, its result. Created by the controller, owned by
// the work thread while pending or finished, then taken back and deleted by
// the controller on its own thread.

#include <cstdint>
#include <string>

#include "http/ByteBuffer.h"

// Which request an item is; the first HTTP thread carries 210 to 213, the
// second the reports, 214 to 216.
enum class WorkKind : uint16_t {
  kConfig = 210,      // configuration document, GET to memory
  kBackground = 211,  // background image, GET to a temporary file
  kGameInfo = 212,    // game information, GET to memory; parameter: fresh start, request
  kUpdate = 213,      // new launcher executable (or its signature), GET to a file
  kErrorReport = 214,
  kDownloadReport = 215,
  kCloseReport = 216,
  // The download host's name looked up (the URL is the name; up to three
  // tries 500 ms apart); on the first thread. Result 0 with the IPv4
  // address (network byte order) in the response's first 4 bytes, or -2.
  kHostLookup = 217,
  kGameToolInfo = 218,  // game information for a verify or a removal; parameter: request
};

// The whole time one request of `kind` may take, however slowly its host
// sends (milliseconds): documents are small, an image larger, the
// launcher update largest; a report is dropped soon and sent again later.
inline constexpr uint32_t kDocumentLimitMs = 30000;
inline constexpr uint32_t kImageLimitMs = 60000;
inline constexpr uint32_t kUpdateLimitMs = 600000;
inline constexpr uint32_t kReportLimitMs = 15000;
constexpr uint32_t RequestLimitMs(WorkKind kind) {
  switch (kind) {
    case WorkKind::kConfig:
    case WorkKind::kGameInfo:
    case WorkKind::kGameToolInfo:
      return kDocumentLimitMs;
    case WorkKind::kBackground:
      return kImageLimitMs;
    case WorkKind::kUpdate:
      return kUpdateLimitMs;
    case WorkKind::kErrorReport:
    case WorkKind::kDownloadReport:
    case WorkKind::kCloseReport:
      return kReportLimitMs;
    case WorkKind::kHostLookup:
      return 0;  // no request: the system's resolver has its own time-outs
  }
  return 0;
}

class CHttpWorkData {
 public:
  virtual ~CHttpWorkData() = default;

  WorkKind Kind() const { return static_cast<WorkKind>(m_dwKindParam & 0xFFFF); }
  uint16_t Param() const { return static_cast<uint16_t>(m_dwKindParam >> 16); }
  void SetKind(WorkKind kind, uint16_t param = 0) {
    m_dwKindParam = static_cast<uint32_t>(kind) | (static_cast<uint32_t>(param) << 16);
  }

  uint32_t m_dwKindParam = 0;  // kind in the low half, parameter in the high half
  std::string m_strUrl;        // without scheme, or with "http://"
  std::string m_strBody;       // not empty: a POST of this form-urlencoded text
  std::string m_strCookie;
  std::string m_strPath;     // not empty: the body is saved to this file
  uint32_t m_dwLimitMs = 0;  // not 0: the request's limit instead of its kind's
  int32_t m_nResult = -1;
  ByteBuffer m_response;  // the body followed by 4 zero bytes
};
