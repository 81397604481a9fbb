#pragma once
// One request for an HTTP work thread: what to fetch or post, where the body
// goes, and, once finished, its result. Created by the controller, owned by
// the work thread while pending or finished, then taken back and deleted by
// the controller on its own thread.

#include <cstdint>
#include <string>

#include "http/ByteBuffer.h"

// Work kinds.
enum : uint16_t {
  kWorkConfig = 210,      // configuration document, GET to memory
  kWorkBackground = 211,  // background image, GET to a temporary file
  kWorkGameInfo = 212,    // game information, GET to memory; parameter: fresh start, request
  kWorkUpdate = 213,      // new launcher executable, GET to a file
  kWorkErrorReport = 214,
  kWorkDownloadReport = 215,
  kWorkCloseReport = 216,
};

class CHttpWorkData {
 public:
  virtual ~CHttpWorkData() = default;

  uint16_t Kind() const { return static_cast<uint16_t>(m_dwKindParam & 0xFFFF); }
  uint16_t Param() const { return static_cast<uint16_t>(m_dwKindParam >> 16); }

  uint32_t m_dwKindParam = 0;  // kind in the low half, parameter in the high half
  std::string m_strUrl;        // without scheme, or with "http://"
  std::string m_strBody;       // not empty: a POST of this form-urlencoded text
  std::string m_strCookie;
  std::string m_strPath;  // not empty: the body is saved to this file
  int32_t m_nResult = -1;
  ByteBuffer m_response;  // the body followed by 4 zero bytes
};
