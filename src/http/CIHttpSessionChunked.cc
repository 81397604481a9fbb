// The chunked body of a POST response, decoded through a 4096-byte window
// that is refilled from the connection. The window is compacted before each
// refill, so a line that straddles two receives is completed the same way
// however the bytes were split.

#include <algorithm>
#include <cstring>

#include "http/CIHttpSession.h"

namespace {

constexpr int32_t kWindow = 4096;
constexpr size_t kFirstResultSize = 16384;
constexpr int kMaxSizeDigits = 8;
// Leading zeros count for nothing but must fit a short line too.
constexpr int32_t kMaxSizeLine = 64;

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class ChunkWindow {
 public:
  ChunkWindow(CBSocket& socket, const uint8_t* arrived, int32_t count) : m_socket(socket) {
    m_length = std::min(count, kWindow);
    if (m_length > 0) std::memcpy(m_bytes, arrived, static_cast<size_t>(m_length));
  }

  int32_t Available() const { return m_length - m_pos; }
  const uint8_t* At() const { return m_bytes + m_pos; }
  void Skip(int32_t count) { m_pos += count; }

  // Moves what is left to the front and receives more after it.
  bool Refill() {
    if (m_pos > 0) {
      std::memmove(m_bytes, m_bytes + m_pos, static_cast<size_t>(m_length - m_pos));
      m_length -= m_pos;
      m_pos = 0;
    }
    if (m_length >= kWindow) return false;
    int32_t got = m_socket.Recv(m_bytes + m_length, kWindow - m_length, 20);
    if (got < 1) return false;
    m_length += got;
    return true;
  }

  bool Need(int32_t count) {
    while (Available() < count) {
      if (!Refill()) return false;
    }
    return true;
  }

  // Offset of CR LF from the parse position, or -1 when more than
  // `maxBefore` bytes come before it or the data breaks off.
  int32_t FindLineEnd(int32_t maxBefore) {
    for (;;) {
      const uint8_t* begin = At();
      const uint8_t* end = m_bytes + m_length;
      for (const uint8_t* p = begin; p + 1 < end; ++p) {
        if (p[0] == '\r' && p[1] == '\n') return static_cast<int32_t>(p - begin);
      }
      if (Available() > maxBefore) return -1;
      if (!Refill()) return -1;
    }
  }

 private:
  CBSocket& m_socket;
  uint8_t m_bytes[kWindow];
  int32_t m_length = 0;
  int32_t m_pos = 0;
};

class ChunkResult {
 public:
  explicit ChunkResult(ByteBuffer& out) : m_out(out) { m_out.assign(kFirstResultSize, 0); }
  // Keeps one byte free for the terminating zero; false past the bound of
  // a body in memory, which a server could otherwise feed without end.
  bool Append(const uint8_t* bytes, size_t count) {
    if (count > static_cast<size_t>(CIHttpSession::kMaxMemoryBody) - m_length) return false;
    size_t size = m_out.size();
    while (size - m_length < count + 1) size *= 2;
    if (size != m_out.size()) m_out.resize(size);
    std::memcpy(m_out.data() + m_length, bytes, count);
    m_length += count;
    return true;
  }
  // The body followed by zero bytes, like a body of known length.
  int32_t Finish() {
    m_out.resize(m_length + 4);
    std::fill(m_out.begin() + static_cast<ptrdiff_t>(m_length), m_out.end(), 0);
    return static_cast<int32_t>(m_length);
  }

 private:
  ByteBuffer& m_out;
  size_t m_length = 0;
};

}  // namespace

int32_t CIHttpSession::ReadChunkedBody(int32_t received, ByteBuffer& out) {
  ChunkWindow window(m_socket, m_pBuffer.get() + m_nHeaderLength, received - m_nHeaderLength);
  ChunkResult result(out);
  for (;;) {
    // A size of zero is the last chunk, whatever follows the zeros on its
    // line; nothing after it is read. "0005" is a chunk of 5 bytes.
    int32_t zeros = 0;
    for (;;) {
      if (!window.Need(zeros + 1)) return kHttpTooLarge;
      if (window.At()[zeros] != '0') break;
      if (++zeros > kMaxSizeLine) return kHttpTooLarge;
    }
    if (zeros > 0 && HexValue(window.At()[zeros]) < 0) break;
    // Up to 8 significant digits and the CR of a line still incomplete.
    int32_t lineEnd = window.FindLineEnd(kMaxSizeLine + 1);
    if (lineEnd < 1 || lineEnd > kMaxSizeLine || lineEnd - zeros > kMaxSizeDigits) {
      return kHttpTooLarge;
    }
    // The size must fill the whole line: an extension is not accepted.
    uint64_t size = 0;
    for (int32_t i = zeros; i < lineEnd; ++i) {
      int digit = HexValue(window.At()[i]);
      if (digit < 0) return kHttpTooLarge;
      size = size * 16 + static_cast<uint64_t>(digit);
    }
    window.Skip(lineEnd + 2);
    while (static_cast<uint64_t>(window.Available()) < size) {
      int32_t part = window.Available();
      if (!result.Append(window.At(), static_cast<size_t>(part))) return kHttpTooLarge;
      size -= static_cast<uint64_t>(part);
      window.Skip(part);
      if (!window.Refill()) return kHttpTooLarge;
    }
    if (!result.Append(window.At(), static_cast<size_t>(size))) return kHttpTooLarge;
    window.Skip(static_cast<int32_t>(size));
    if (!window.Need(2) || window.At()[0] != '\r' || window.At()[1] != '\n') return kHttpTooLarge;
    window.Skip(2);
  }
  return result.Finish();
}
