// Chunks are decoded through a 4096-byte window that is refilled from the
// connection; the window is compacted before each refill, so a line that
// straddles two receives is completed the same way however the bytes were
// split. Chunk data beyond the window is received straight into the
// caller's place.

#include "http/HttpBody.h"

#include <algorithm>
#include <cstring>

#include "http/CIHttpSession.h"

namespace {

constexpr int kMaxSizeDigits = 8;
// Leading zeros count for nothing but must fit a short line too.
constexpr int32_t kMaxSizeLine = 64;

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

HttpBody::HttpBody(CBSocket& socket, const uint8_t* early, int32_t earlyCount, BodyFraming framing,
                   int64_t length, uint32_t timeoutSec)
    : m_socket(socket), m_framing(framing), m_nTimeout(timeoutSec) {
  int64_t take = std::min<int64_t>(std::max(earlyCount, 0), kWindow);
  if (framing == BodyFraming::kLength) {
    m_nLeft = std::max<int64_t>(length, 0);
    // Bytes past the announced length belong to nobody.
    take = std::min(take, m_nLeft);
  }
  m_nLength = static_cast<int32_t>(take);
  if (m_nLength > 0) std::memcpy(m_window, early, static_cast<size_t>(m_nLength));
}

int32_t HttpBody::Read(uint8_t* place, int32_t room) {
  if (room <= 0) return 0;
  switch (m_framing) {
    case BodyFraming::kLength:
      return ReadLength(place, room);
    case BodyFraming::kToClose:
      return ReadToClose(place, room);
    case BodyFraming::kChunked:
      return ReadChunked(place, room);
  }
  return kHttpBodyFailed;
}

int32_t HttpBody::CopyOut(uint8_t* place, int32_t count) {
  std::memcpy(place, At(), static_cast<size_t>(count));
  m_nPos += count;
  return count;
}

int32_t HttpBody::ReadLength(uint8_t* place, int32_t room) {
  if (m_nLeft == 0) return 0;
  int32_t want = static_cast<int32_t>(std::min<int64_t>(room, m_nLeft));
  int32_t got = Available() > 0 ? CopyOut(place, std::min(want, Available()))
                                : m_socket.Recv(place, want, m_nTimeout);
  if (got < 1) return kHttpBodyFailed;
  m_nLeft -= got;
  return got;
}

int32_t HttpBody::ReadToClose(uint8_t* place, int32_t room) {
  if (Available() > 0) return CopyOut(place, std::min(room, Available()));
  int32_t got = m_socket.Recv(place, room, m_nTimeout);
  if (got < 0) return kHttpBodyFailed;
  return got;  // 0: the server closed, which ends the body
}

int32_t HttpBody::ReadChunked(uint8_t* place, int32_t room) {
  for (;;) {
    switch (m_chunk) {
      case Chunk::kDone:
        return 0;
      case Chunk::kSizeLine: {
        uint64_t size = 0;
        if (!ReadSizeLine(size)) return kHttpTooLarge;
        m_nLeft = static_cast<int64_t>(size);
        m_chunk = size == 0 ? Chunk::kDone : Chunk::kData;
        break;
      }
      case Chunk::kData: {
        int32_t want = static_cast<int32_t>(std::min<int64_t>(room, m_nLeft));
        int32_t got = Available() > 0 ? CopyOut(place, std::min(want, Available()))
                                      : m_socket.Recv(place, want, m_nTimeout);
        if (got < 1) return kHttpTooLarge;
        m_nLeft -= got;
        if (m_nLeft == 0) m_chunk = Chunk::kDataEnd;
        return got;
      }
      case Chunk::kDataEnd:
        if (!Need(2) || At()[0] != '\r' || At()[1] != '\n') return kHttpTooLarge;
        m_nPos += 2;
        m_chunk = Chunk::kSizeLine;
        break;
    }
  }
}

bool HttpBody::ReadSizeLine(uint64_t& size) {
  // A size of zero is the last chunk, whatever follows the zeros on its
  // line; nothing after it is read. "0005" is a chunk of 5 bytes.
  int32_t zeros = 0;
  for (;;) {
    if (!Need(zeros + 1)) return false;
    if (At()[zeros] != '0') break;
    if (++zeros > kMaxSizeLine) return false;
  }
  if (zeros > 0 && HexValue(At()[zeros]) < 0) {
    size = 0;
    return true;
  }
  // Up to 8 significant digits and the CR of a line still incomplete.
  int32_t lineEnd = FindLineEnd(kMaxSizeLine + 1);
  if (lineEnd < 1 || lineEnd > kMaxSizeLine || lineEnd - zeros > kMaxSizeDigits) return false;
  // The size must fill the whole line: an extension is not accepted.
  size = 0;
  for (int32_t i = zeros; i < lineEnd; ++i) {
    int digit = HexValue(At()[i]);
    if (digit < 0) return false;
    size = size * 16 + static_cast<uint64_t>(digit);
  }
  m_nPos += lineEnd + 2;
  return true;
}

bool HttpBody::Refill() {
  if (m_nPos > 0) {
    std::memmove(m_window, m_window + m_nPos, static_cast<size_t>(m_nLength - m_nPos));
    m_nLength -= m_nPos;
    m_nPos = 0;
  }
  if (m_nLength >= kWindow) return false;
  int32_t got = m_socket.Recv(m_window + m_nLength, kWindow - m_nLength, m_nTimeout);
  if (got < 1) return false;
  m_nLength += got;
  return true;
}

bool HttpBody::Need(int32_t count) {
  while (Available() < count) {
    if (!Refill()) return false;
  }
  return true;
}

int32_t HttpBody::FindLineEnd(int32_t maxBefore) {
  for (;;) {
    const uint8_t* begin = At();
    const uint8_t* end = m_window + m_nLength;
    for (const uint8_t* p = begin; p + 1 < end; ++p) {
      if (p[0] == '\r' && p[1] == '\n') return static_cast<int32_t>(p - begin);
    }
    if (Available() > maxBefore) return -1;
    if (!Refill()) return -1;
  }
}
