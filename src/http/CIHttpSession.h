#pragma once
// The launcher's HTTP/1.1 client: one object keeps at most one kept-alive
// connection to one host and reuses it from request to request. Every
// request blocks its thread and returns the length or 0, or a negative code
// (see HttpResult). The session belongs to one thread; only Cancel may be
// called from another one, and it makes a waiting request return at once.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/CBFile.h"
#include "base/CBObject.h"
#include "http/ByteBuffer.h"
#include "http/CBSocket.h"
#include "http/HttpBody.h"
#include "http/HttpProxy.h"
#include "http/HttpUrl.h"

// Result codes, the same in every request.
enum HttpResult : int32_t {
  kHttpBadUrl = -1,         // no "/" after the host part, host or head too long
  kHttpConnectFailed = -2,  // no connection, or a response header over 4096 bytes
  kHttpSendFailed = -3,
  kHttpBodyFailed = -5,  // the body did not arrive completely
  kHttpBadStatus = -6,   // neither "HTTP/1.1 200 OK" nor "HTTP/1.1 206 Partial"
  kHttpTooLarge = -7,    // body over 1 MiB in memory, or a bad chunked body
  kHttpNoDestination = -8,
  kHttpHeaderFailed = -9,
  kHttpCancelled = -11,
  kHttpDropped = -12,       // the connection closed before any byte of a response
  kHttpBadRange = -13,      // a ranged answer that is not the range asked for
  kHttpRangeIgnored = -14,  // a 200 with the whole file to a ranged GET
  kHttpTlsFailed = -15,     // the TLS handshake failed or the certificate was refused
  kHttpProxyFailed = -16,   // the proxy could not be reached, refused or wants credentials
  kHttpWriteFailed = -17,   // the destination refused the body's bytes (a failed write)
  kHttpWrongTotal = -18,    // a ranged answer for a file of another size than expected
};

// Told about each piece of a GetFile body once the destination has it.
class _IFromIHttpSession {
 public:
  virtual void OnReceived(int32_t count) = 0;

 protected:
  ~_IFromIHttpSession() = default;
};

class CIHttpSession : public CBObject {
 public:
  CIHttpSession();
  ~CIHttpSession() override;

  // URLs are [http://|https://]host[:port]/path (host may be "[v6]");
  // https goes over TLS (port 443 unless given) with the host name verified.
  // An empty cookie sends no Cookie line; `address` (network byte order,
  // 0 or kResolveAtConnect = look the name up) replaces the look-up of the
  // host part. The proxy settings of the environment apply (HttpProxy.h).
  int64_t Head(const std::string& url, const std::string& cookie, uint32_t address = 0);
  int32_t GetData(const std::string& url, const std::string& cookie, ByteBuffer& out);
  int32_t Post(const std::string& url, const std::string& cookie, const std::string& body,
               ByteBuffer& out);
  // Writes bytes first..last (last 0: to the end) at the stream's position.
  int32_t GetFile(const std::string& url, const std::string& cookie, CBFile& stream, int64_t first,
                  int64_t last, _IFromIHttpSession* progress, uint32_t address = 0);
  // As above, received straight into the memory `sink` lends.
  int32_t GetFile(const std::string& url, const std::string& cookie, IBReceiver& sink,
                  int64_t first, int64_t last, _IFromIHttpSession* progress, uint32_t address = 0);
  int32_t DownloadFile(const std::string& url, const std::string& cookie, const std::string& path);
  // Any thread.
  void Cancel();
  // While `test` answers true the current request counts as cancelled too.
  // A request's start clears what Cancel set, so a Cancel that came just
  // before it is lost; an owner that keeps its own record of what it
  // cancelled (any thread may change it; `test` must be cheap and safe to
  // call from the session's thread) is not. Set before the first request.
  void SetCancelTest(std::function<bool()> test) { m_cancelTest = std::move(test); }
  // Each request from now on must end within `ms` of its start, however
  // slowly the host sends: connecting, sending and every receive share
  // that time, and a request past it fails as a timed-out one (a head or
  // a body that did not arrive). 0, the default, sets no overall limit;
  // every single wait keeps its own time-out either way.
  void SetRequestLimit(uint32_t ms) { m_dwRequestLimitMs = ms; }

  // Body bytes received by the current or last GetFile/DownloadFile.
  int64_t Received() const { return m_nReceived; }
  // The status code of the last response head read (0 when none arrived)
  // and its Retry-After value as sent ("" when absent), so that a caller
  // can tell a refusal or a busy server from a broken connection. They add
  // to the result codes, which stay as they are.
  int32_t LastStatus() const { return m_nLastStatus; }
  const std::string& LastRetryAfter() const { return m_strRetryAfter; }
  // The size of the file the GetFile calls that follow ask for (0: any): a
  // ranged answer's Content-Range total, or the Content-Length of a whole
  // body (asked for, or sent for a range), stating another one is
  // kHttpWrongTotal before any byte is written.
  void SetExpectedTotal(int64_t total) { m_nExpectedTotal = total; }
  // The largest piece a body is moved in. Tuning for measurements only.
  void SetBodyPiece(int32_t bytes);

  // GetFile and DownloadFile move the body in pieces of this size: measured
  // against 4096-byte pieces it takes about a quarter of the CPU time for a
  // large file on loopback (bench/http_getfile.sh).
  static constexpr int32_t kBodyPiece = 262144;
  static constexpr int32_t kBufferSize = 4096;
  static constexpr int32_t kMaxMemoryBody = 1048576;

 private:
  // Where the next connection goes: the target and the proxy on the way.
  struct Route {
    bool secure = false;
    bool hostOk = false;  // the host part has a usable name and port
    std::string name;     // without port and brackets
    uint16_t port = kHttpPort;
    ProxyChoice choice = ProxyChoice::kDirect;
    HttpProxy proxy;
  };

  void PlanRoute(bool secure, const std::string& host);
  // At the start of every request: the cancel flag cleared, its limit set.
  void BeginRequest();
  // The proxy credentials line's value when requests go to an http proxy
  // in absolute form, else null.
  const std::string* AbsoluteFormAuthorization() const;
  int32_t Connect(const std::string& host, uint32_t address);
  int32_t OpenConnection(uint32_t address);
  int32_t ConnectDirect(uint32_t address);
  int32_t ConnectViaProxy();
  bool ReadTunnelReply(int32_t& status);
  int32_t StartTls();
  int32_t SendRequest(const uint8_t* body, int32_t bodyLength);
  int32_t RecvHeader();
  int64_t GetContentLength() const;
  // How the body of the response read is framed; false for codings this
  // client cannot decode.
  bool Framing(BodyFraming& framing, int64_t& length) const;
  // For a ranged GET: 0 when the answer is a 206 of exactly the asked
  // range, whose byte count `count` gets.
  int32_t CheckRangeAnswer(int64_t first, int64_t last, int64_t& count) const;
  // A 200 whose Content-Length is not the expected total.
  bool WholeBodyOfOtherSize() const;
  void ReadStatusAndRetryAfter();
  // A request that gets no answer leaves no status from an earlier one.
  void ForgetResponse() {
    m_nLastStatus = 0;
    m_strRetryAfter.clear();
  }
  int32_t SendGet(const std::string& url, const std::string& cookie, int64_t first, int64_t last,
                  uint32_t address);
  // Any framing, bounded by kMaxMemoryBody.
  int32_t ReadBodyToBuffer(int32_t received, ByteBuffer& out);
  // The body into `sink`; `expected` (-1: as the framing says) is the byte
  // count a ranged answer must have.
  int32_t StreamBody(int32_t received, int64_t expected, IBReceiver& sink,
                     _IFromIHttpSession* progress);
  uint8_t* Scratch();
  void CloseConnection() { m_socket.Close(); }
  // A cancelled request (Cancel, or the owner's cancel test) whose body is
  // being read: the cancel shut the socket down, which reads as the peer's
  // close, so the body is cut short, not whole. Closes the connection;
  // false when no cancel came.
  bool CutByCancel();

  char m_szHost[128];
  bool m_bSecure = false;  // the kept connection speaks TLS
  Route m_route;
  std::unique_ptr<uint8_t[]> m_pBuffer;  // request head, then response header
  CBSocket m_socket;
  int32_t m_nHeaderLength = 0;
  // The request goes on a kept-alive connection, which the server may have
  // closed (or reset) while it was sent.
  bool m_bReused = false;
  // The response head read, its lines ending in CR LF however they came.
  std::string m_strHead;
  uint32_t m_dwRequestLimitMs = 0;
  std::atomic<uint32_t> m_bCancel{0};
  std::function<bool()> m_cancelTest;
  bool CancelRequested() const { return m_bCancel.load() != 0 || (m_cancelTest && m_cancelTest()); }
  int64_t m_nReceived = 0;
  int32_t m_nLastStatus = 0;
  std::string m_strRetryAfter;
  int32_t m_nBodyPiece = kBodyPiece;
  int64_t m_nExpectedTotal = 0;
  // The receive buffer of GetFile and DownloadFile, kept across requests.
  std::unique_ptr<uint8_t[]> m_pScratch;
  int32_t m_nScratchSize = 0;
};
