#pragma once
// A small Range-capable HTTP/1.1 file server on 127.0.0.1 for the download
// tests: HEAD and GET of in-memory resources, "Range: bytes=a-b" and "a-",
// kept-alive connections, a count of the body bytes it really sent, and
// faults on request (connections dropped part-way through a body, a pause
// between pieces so that a test can stop a download in the middle).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/TestTls.h"

class RangeServer {
 public:
  // `tls` set: HTTPS with its certificate; `ipv6`: listens on ::1 only.
  explicit RangeServer(std::shared_ptr<TestTls> tls = nullptr, bool ipv6 = false);
  ~RangeServer();
  RangeServer(const RangeServer&) = delete;
  RangeServer& operator=(const RangeServer&) = delete;

  // `path` begins with "/".
  void AddFile(const std::string& path, std::string content);
  uint16_t Port() const { return m_port; }
  // "127.0.0.1:<port>" (or "[::1]:<port>"), the host part of a download
  // URL; Url adds the scheme.
  std::string Host() const;
  std::string Url(const std::string& path) const {
    return (m_tls ? "https://" : "http://") + Host() + path;
  }
  // The address every connection goes to, network byte order.
  static uint32_t LoopbackAddress();

  // The next `responses` GET responses close their connection after
  // `bodyBytes` bytes of body.
  void DropAfter(uint64_t bodyBytes, int responses);
  // While held, every GET response that DropAfter does not cut waits before
  // its head, until the hold is let go or the server ends: a download
  // stopped meanwhile has exactly what came before.
  void HoldResponses(bool hold);
  // Answer every GET with the whole file and 200, as a server that does not
  // know ranges.
  void IgnoreRanges(bool ignore) { m_ignoreRanges.store(ignore); }
  // Ways a broken cache or server answers a range (206 every time).
  enum class Lie {
    kNone,
    kOtherBlock,          // the bytes 1 MiB further on, with a Content-Range naming them
    kNoContentRange,      // the right bytes without a Content-Range line
    kOtherBlockSilently,  // the bytes 1 MiB further on, under the asked Content-Range
  };
  void SetLie(Lie lie) { m_lie.store(lie); }
  // Sleep this long after every piece of a body (16 KiB unless set).
  void SetPieceDelayUs(uint32_t microseconds) { m_pieceDelayUs.store(microseconds); }
  void SetPieceSize(uint32_t bytes) { m_pieceSize.store(bytes == 0 ? 16384 : bytes); }

  uint64_t BodyBytesSent() const { return m_bodyBytes.load(); }
  uint32_t Requests() const { return m_requests.load(); }
  uint32_t HeadRequests() const { return m_heads.load(); }
  uint32_t Connections() const { return m_connections.load(); }
  // Waits until no connection is being served any more; false after
  // `milliseconds`. A peer's close is noticed only at the next send, so a
  // test that stopped a download waits for this before it counts afresh.
  bool WaitUntilIdle(int milliseconds);
  // The Range lines of every GET, in arrival order ("" for none).
  std::vector<std::string> RangeLines() const;
  void ResetCounters();

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool Respond(ServerConnection& connection, const std::string& head);

  std::shared_ptr<TestTls> m_tls;
  bool m_ipv6 = false;
  void Forget(int fd);

  int m_listen = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  bool m_bHold = false;  // under m_lock
  std::condition_variable m_holdChanged;
  std::thread m_acceptor;
  mutable std::mutex m_lock;
  std::map<std::string, std::shared_ptr<const std::string>> m_files;
  std::vector<std::thread> m_threads;
  std::vector<int> m_open;
  std::vector<std::string> m_ranges;
  uint64_t m_dropAfter = 0;
  int m_dropResponses = 0;
  std::atomic<uint32_t> m_pieceDelayUs{0};
  std::atomic<uint32_t> m_pieceSize{16384};
  std::atomic<bool> m_ignoreRanges{false};
  std::atomic<Lie> m_lie{Lie::kNone};
  std::atomic<uint64_t> m_bodyBytes{0};
  std::atomic<uint32_t> m_requests{0};
  std::atomic<uint32_t> m_heads{0};
  std::atomic<uint32_t> m_connections{0};
};
