#pragma once
// The body of a response as it comes off the connection: of the length the
// head announced, in chunks ("Transfer-Encoding: chunked"), or up to the
// connection's close when the head gives neither. Read hands out the
// decoded bytes piece by piece, beginning with those that arrived with the
// head. Used by the thread that owns the connection only.

#include <cstdint>

#include "http/CBSocket.h"

enum class BodyFraming { kLength, kChunked, kToClose };

class HttpBody {
 public:
  // `early` (the bytes after the head in the work buffer) must stay valid
  // while the body is read; `length` counts for kLength only.
  HttpBody(CBSocket& socket, const uint8_t* early, int32_t earlyCount, BodyFraming framing,
           int64_t length, uint32_t timeoutSec);

  // Up to `room` (> 0) decoded bytes into `place`: their count, 0 once the
  // body has ended, kHttpBodyFailed when the connection fails or closes
  // before an announced length is in, kHttpTooLarge for a chunked body that
  // is malformed or breaks off.
  int32_t Read(uint8_t* place, int32_t room);

  static constexpr int32_t kWindow = 4096;

 private:
  enum class Chunk { kSizeLine, kData, kDataEnd, kDone };

  int32_t ReadLength(uint8_t* place, int32_t room);
  int32_t ReadToClose(uint8_t* place, int32_t room);
  int32_t ReadChunked(uint8_t* place, int32_t room);
  // The next chunk's size from its line; false when the line is malformed
  // or the data breaks off.
  bool ReadSizeLine(uint64_t& size);
  // Bytes not yet handed out from the window.
  int32_t Available() const { return m_nLength - m_nPos; }
  const uint8_t* At() const { return m_window + m_nPos; }
  // Moves what is left to the front and receives more after it.
  bool Refill();
  bool Need(int32_t count);
  // Offset of CR LF from the parse position, or -1 when more than
  // `maxBefore` bytes come before it or the data breaks off.
  int32_t FindLineEnd(int32_t maxBefore);
  int32_t CopyOut(uint8_t* place, int32_t count);

  CBSocket& m_socket;
  BodyFraming m_framing;
  uint32_t m_nTimeout;
  int64_t m_nLeft = 0;  // kLength: bytes still to come; kChunked: of the chunk
  Chunk m_chunk = Chunk::kSizeLine;
  uint8_t m_window[kWindow];
  int32_t m_nLength = 0;
  int32_t m_nPos = 0;
};
