#include "http/CIHttpSession.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/Text.h"
#include "base/Trace.h"
#include "http/ResponseHead.h"
#include "http/TrustAnchor.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr uint32_t kConnectTimeoutSec = 5;  // CBSocket::Connect adds 10
constexpr uint32_t kTransferTimeoutSec = 20;
constexpr int kGetTries = 3;
// "100 Continue" and other interim answers taken before the real one.
constexpr int kMaxInterimHeads = 8;
constexpr std::string_view kSecureScheme = "https://";

// Host part and path of a URL without "http://"; a leading "https://"
// (any letter case) is removed and sets `secure`. False when there is no
// "/" or the host part does not fit the 128-byte host field.
bool SplitUrl(std::string_view url, bool& secure, std::string& host, std::string& path) {
  secure = StartsWithNoCase(url, kSecureScheme);
  if (secure) url.remove_prefix(kSecureScheme.size());
  size_t slash = url.find('/');
  // A host part of 127 characters still leaves room for the terminating zero in m_szHost.
  // "example.com:81/a/b" gives host "example.com:81" and path "/a/b": the port stays with the host
  // here and is separated in PlanRoute.
  if (slash == std::string::npos || slash > 127) return false;
  host = std::string(url.substr(0, slash));
  path = std::string(url.substr(slash));
  return true;
}

// Formats a request head into the work buffer; false when it does not fit.
class HeadWriter {
 public:
  HeadWriter(uint8_t* buffer, int32_t size)
      : m_buffer(reinterpret_cast<char*>(buffer)), m_size(size) {}
  void Add(const char* format, ...) VANTEXOR_PRINTF(2, 3) {
    if (!m_ok) return;
    va_list args;
    va_start(args, format);
    int written =
        std::vsnprintf(m_buffer + m_length, static_cast<size_t>(m_size - m_length), format, args);
    va_end(args);
    // The terminating zero must fit as well.
    if (written < 0 || written >= m_size - m_length) {
      m_ok = false;
      return;
    }
    m_length += written;
  }
  bool Ok() const { return m_ok; }
  int32_t Length() const { return m_length; }

 private:
  char* m_buffer;
  int32_t m_size;
  int32_t m_length = 0;
  bool m_ok = true;
};

// The first occurrence of `what` in [begin, end), or null. It works on byte ranges, so zero bytes
// in the data do not end the search.
const uint8_t* Find(const uint8_t* begin, const uint8_t* end, std::string_view what) {
  auto it = std::search(begin, end, what.begin(), what.end());
  return it == end ? nullptr : it;
}

// What one request asks for. `body` is a POST's; `first` and `last` make
// a GET's Range line (`last` 0: up to the end).
struct RequestHead {
  const char* method;
  const std::string& host;
  const std::string& path;
  const std::string& cookie;
  int64_t first = 0;
  int64_t last = 0;
  const std::string* body = nullptr;
};

// Formats the request head into the work buffer; false when it does not
// fit. To an http proxy (`proxyAuthorization` not null) the target is the
// absolute URL and the proxy's credentials follow the Connection line;
// otherwise the lines are exactly the plain ones.
bool WriteRequestHead(uint8_t* buffer, int32_t size, const RequestHead& request,
                      const std::string* proxyAuthorization) {
  HeadWriter head(buffer, size);
  const char* host = request.host.c_str();
  const std::string target = EscapeRequestTarget(request.path);
  if (proxyAuthorization != nullptr) {
    head.Add("%s http://%s%s HTTP/1.1\r\n", request.method, host, target.c_str());
  } else {
    head.Add("%s %s HTTP/1.1\r\n", request.method, target.c_str());
  }
  head.Add("Host: %s\r\n", host);
  head.Add("Connection: Keep-Alive\r\n");
  if (proxyAuthorization != nullptr && !proxyAuthorization->empty())
    head.Add("Proxy-Authorization: %s\r\n", proxyAuthorization->c_str());
  if (request.body != nullptr) {
    head.Add("Content-Type: application/x-www-form-urlencoded\r\n");
    head.Add("Content-Length: %d\r\n", static_cast<int>(request.body->size()));
  }
  if (!request.cookie.empty()) head.Add("Cookie: %s\r\n", request.cookie.c_str());
  if (request.last != 0) {
    head.Add("Range: bytes=%lld-%lld\r\n", static_cast<long long>(request.first),
             static_cast<long long>(request.last));
  } else if (request.first != 0) {
    head.Add("Range: bytes=%lld-\r\n", static_cast<long long>(request.first));
  }
  head.Add("\r\n");
  return head.Ok();
}

// "name:port" for a CONNECT line, an IPv6 name in brackets.
std::string Authority(const std::string& name, uint16_t port) {
  // Route names carry no brackets, so they are put back here: "::1" with port 443 gives
  // "[::1]:443", where the last colon clearly starts the port.
  std::string host = name.find(':') != std::string::npos ? "[" + name + "]" : name;
  return host + ":" + std::to_string(port);
}

}  // namespace

CIHttpSession::CIHttpSession() : m_pBuffer(new uint8_t[kBufferSize]()) {
  std::memset(m_szHost, 0, sizeof m_szHost);
}

CIHttpSession::~CIHttpSession() {
  m_socket.Close();
}

void CIHttpSession::SetBodyPiece(int32_t bytes) {
  // The lower bound keeps StreamBody from asking the socket for 0 bytes. A new size takes effect
  // at the next StreamBody call, when Scratch notices the difference.
  m_nBodyPiece = std::clamp<int32_t>(bytes, 1, 1 << 20);
}

void CIHttpSession::Cancel() {
  // The flag is set before the shutdown, so a thread woken by the shutdown already finds it set.
  // The socket is not closed here, because the requesting thread may still be using it. The flag
  // stays set until the next request clears it.
  m_bCancel.store(1);
  m_socket.Shutdown();
}

bool CIHttpSession::CutByCancel() {
  if (!CancelRequested()) return false;
  CloseConnection();  // shut down by Cancel; only this thread closes it
  return true;
}

void CIHttpSession::PlanRoute(bool secure, const std::string& host) {
  // Starting from an empty route drops the proxy and credentials of the previous request. When the
  // host part is unusable no proxy is looked up, and OpenConnection later reports
  // kHttpConnectFailed.
  m_route = Route();
  m_route.secure = secure;
  m_route.hostOk = SplitHostPort(host, secure ? kHttpsPort : kHttpPort, m_route.name, m_route.port);
  if (m_route.hostOk) m_route.choice = FindProxy(secure, m_route.name, m_route.port, m_route.proxy);
}

const std::string* CIHttpSession::AbsoluteFormAuthorization() const {
  // An https request gets null even with a proxy, because its head travels inside the tunnel and
  // goes to the server, which must not see the proxy's credentials. The pointer refers into
  // m_route and holds until the next PlanRoute.
  bool plainProxy = !m_route.secure && m_route.choice == ProxyChoice::kProxy;
  return plainProxy ? &m_route.proxy.authorization : nullptr;
}

int32_t CIHttpSession::Connect(const std::string& host, uint32_t address) {
  // A kept connection serves the same scheme, host and port only.
  if (!EqualsNoCase(host, m_szHost) || m_route.secure != m_bSecure) {
    std::memset(m_szHost, 0, sizeof m_szHost);
    std::memcpy(m_szHost, host.data(), std::min(host.size(), sizeof m_szHost - 1));
    m_bSecure = m_route.secure;
    CloseConnection();
  }
  if (m_socket.IsOpen()) {
    // An idle live connection has nothing to read; anything else (bytes
    // left over, the peer's close, an error) means it cannot be reused.
    uint8_t probe[4];
    if (!(m_socket.RecvNow(probe, sizeof probe) < 0 && m_socket.WouldBlock())) CloseConnection();
  }
  m_bReused = m_socket.IsOpen();
  if (m_bReused) return 0;
  return OpenConnection(address);
}

int32_t CIHttpSession::OpenConnection(uint32_t address) {
  m_socket.Create();
  // A Cancel that came before the socket existed could not shut it down.
  if (CancelRequested()) {
    CloseConnection();
    return kHttpCancelled;
  }
  int32_t result = kHttpConnectFailed;
  if (m_route.hostOk)
    result = m_route.choice == ProxyChoice::kDirect ? ConnectDirect(address) : ConnectViaProxy();
  if (result == 0 && m_route.secure) result = StartTls();
  if (result == 0) return 0;
  CloseConnection();
  return CancelRequested() ? kHttpCancelled : result;
}

int32_t CIHttpSession::ConnectDirect(uint32_t address) {
  // A given address replaces only the name look-up. The port still comes from the URL, and
  // StartTls still uses the URL's name.
  bool useAddress = address != 0 && address != kResolveAtConnect;
  bool connected = useAddress ? m_socket.Connect(address, m_route.port, kConnectTimeoutSec)
                              : m_socket.Connect(m_route.name, m_route.port, kConnectTimeoutSec);
  return connected ? 0 : kHttpConnectFailed;
}

int32_t CIHttpSession::ConnectViaProxy() {
  const HttpProxy& proxy = m_route.proxy;
  if (m_route.choice == ProxyChoice::kUnusable) {
    Trace("CIHttpSession::Connect proxy err 1 (the proxy setting is not an http proxy URL)");
    return kHttpProxyFailed;
  }
  if (!m_socket.Connect(proxy.name, proxy.port, kConnectTimeoutSec)) {
    if (!CancelRequested())
      Trace("CIHttpSession::Connect proxy err 2 (%s unreachable)",
            Authority(proxy.name, proxy.port).c_str());
    return kHttpProxyFailed;
  }
  if (!m_route.secure) return 0;
  // The tunnel's request and reply share the work buffer with the request
  // head already formatted there, which is kept aside.
  std::string requestHead(reinterpret_cast<char*>(m_pBuffer.get()),
                          ::strnlen(reinterpret_cast<char*>(m_pBuffer.get()), kBufferSize));
  std::string target = Authority(m_route.name, m_route.port);
  std::string tunnel = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
  if (!proxy.authorization.empty())
    tunnel += "Proxy-Authorization: " + proxy.authorization + "\r\n";
  tunnel += "\r\n";
  int32_t status = 0;
  bool ok =
      m_socket.SendAll(tunnel.data(), static_cast<int32_t>(tunnel.size()), kTransferTimeoutSec) &&
      ReadTunnelReply(status);
  std::memset(m_pBuffer.get(), 0, kBufferSize);
  std::memcpy(m_pBuffer.get(), requestHead.data(), requestHead.size());
  if (ok) return 0;
  if (!CancelRequested())
    Trace("CIHttpSession::Connect proxy err 3 (CONNECT %s answered %d)", target.c_str(), status);
  return kHttpProxyFailed;
}

bool CIHttpSession::ReadTunnelReply(int32_t& status) {
  uint8_t* buffer = m_pBuffer.get();
  int32_t got = 0;
  status = 0;
  while (got < kBufferSize) {
    int32_t result = m_socket.Recv(buffer + got, kBufferSize - got, kTransferTimeoutSec);
    // A close, an error or a timeout before the blank line fails the tunnel, as does a reply that
    // fills the buffer without one.
    if (result < 1) return false;
    got += result;
    const uint8_t* end = Find(buffer, buffer + got, "\r\n\r\n");
    if (end == nullptr) continue;
    // "HTTP/1.x 200 ...": the tunnel is open. Bytes after the reply would
    // come from the proxy, not the server: refused.
    if (got >= 12 && std::memcmp(buffer, "HTTP/1.", 7) == 0 && buffer[8] == ' ')
      status = (buffer[9] - '0') * 100 + (buffer[10] - '0') * 10 + (buffer[11] - '0');
    // "HTTP/1.1 407" gives 4 * 100 + 0 * 10 + 7 = 407 and is refused, with the number left in
    // `status` for the trace. `end` points at the blank line's four bytes, so end + 4 is the first
    // byte after the reply.
    return status == 200 && end + 4 == buffer + got;
  }
  return false;
}

int32_t CIHttpSession::StartTls() {
  platform::TlsResult tls;
  if (m_socket.StartTls(m_route.name, TrustAnchorFile(), kTransferTimeoutSec, tls)) return 0;
  if (CancelRequested()) return kHttpCancelled;
  Trace("CIHttpSession::Connect tls err %d (%s: %s)", static_cast<int>(tls.failure),
        m_route.name.c_str(), tls.reason.c_str());
  return kHttpTlsFailed;
}

int32_t CIHttpSession::SendRequest(const uint8_t* body, int32_t bodyLength) {
  int32_t headLength =
      static_cast<int32_t>(::strnlen(reinterpret_cast<char*>(m_pBuffer.get()), kBufferSize));
  // From here the buffer is free for the response, because the head has been handed over. The body
  // is sent from the caller's memory, so its size is not bound by the buffer.
  if (!m_socket.SendAll(m_pBuffer.get(), headLength, kTransferTimeoutSec)) return kHttpSendFailed;
  if (body != nullptr && bodyLength > 0 && !m_socket.SendAll(body, bodyLength, kTransferTimeoutSec))
    return kHttpSendFailed;
  return RecvHeader();
}

int32_t CIHttpSession::RecvHeader() {
  m_nHeaderLength = 0;
  m_nReceived = 0;
  m_strHead.clear();
  ForgetResponse();
  uint8_t* buffer = m_pBuffer.get();
  auto bytes = [&](int32_t count) {
    return std::string_view(reinterpret_cast<const char*>(buffer), static_cast<size_t>(count));
  };
  int32_t got = 0;
  int32_t searchFrom = 0;
  int interim = 0;
  for (;;) {
    int32_t end = FindHeadEnd(bytes(got), static_cast<size_t>(searchFrom));
    if (end == 0) {
      if (got >= kBufferSize) return kHttpConnectFailed;
      int32_t result = m_socket.Recv(buffer + got, kBufferSize - got, kTransferTimeoutSec);
      // A close before any byte is a kept-alive connection the server
      // dropped (a reset too, when the request went on such a connection);
      // a close within the header is a broken response.
      bool nothingYet = got == 0 && interim == 0;
      if (result < 0) return nothingYet && m_bReused ? kHttpDropped : kHttpHeaderFailed;
      if (result == 0) return nothingYet ? kHttpDropped : kHttpHeaderFailed;
      searchFrom = std::max(0, got - 2);
      got += result;
      continue;
    }
    // An interim answer ("100 Continue") comes before the real one.
    int32_t status = ParseStatusCode(bytes(end));
    if (status >= 100 && status < 200 && status != 101) {
      if (++interim > kMaxInterimHeads) return kHttpBadStatus;
      std::memmove(buffer, buffer + end, static_cast<size_t>(got - end));
      got -= end;
      searchFrom = 0;
      continue;
    }
    m_nHeaderLength = end;
    m_strHead = NormaliseLineEnds(bytes(end));
    ReadStatusAndRetryAfter();
    auto startsWith = [&](std::string_view line) {
      return got >= static_cast<int32_t>(line.size()) &&
             std::memcmp(buffer, line.data(), line.size()) == 0;
    };
    if (startsWith("HTTP/1.1 200 OK") || startsWith("HTTP/1.1 206 Partial")) return got;
    // An http proxy that wants credentials, or other ones, fails as a proxy.
    if (AbsoluteFormAuthorization() != nullptr &&
        (startsWith("HTTP/1.1 407") || startsWith("HTTP/1.0 407")))
      return kHttpProxyFailed;
    return kHttpBadStatus;
  }
}

void CIHttpSession::ReadStatusAndRetryAfter() {
  m_nLastStatus = ParseStatusCode(m_strHead);
  m_strRetryAfter = FindHeaderValue(m_strHead, "Retry-After");
}

namespace {
// The decimal digits a Content-Length value begins with; -1 when the head
// has no such line. An absurd length saturates; no request accepts it.
int64_t ContentLengthOf(const std::string& head) {
  constexpr std::string_view kName = "Content-Length";
  if (!HasHeader(head, kName)) return -1;
  std::string value = FindHeaderValue(head, kName);
  int64_t length = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    if (length > (INT64_MAX - 9) / 10) return INT64_MAX;
    length = length * 10 + (c - '0');
  }
  return length;
}
}  // namespace

int64_t CIHttpSession::GetContentLength() const {
  return std::max<int64_t>(ContentLengthOf(m_strHead), 0);
}

bool CIHttpSession::Framing(BodyFraming& framing, int64_t& length) const {
  std::vector<std::string> codings = TransferCodings(m_strHead);
  codings.erase(std::remove(codings.begin(), codings.end(), "identity"), codings.end());
  length = 0;
  if (codings.empty()) {
    // Neither coding nor length: the body ends with the connection.
    length = ContentLengthOf(m_strHead);
    framing = length < 0 ? BodyFraming::kToClose : BodyFraming::kLength;
    length = std::max<int64_t>(length, 0);
    return true;
  }
  // Chunks decoded would still be in another coding, which is not asked
  // for and cannot be undone here.
  framing = BodyFraming::kChunked;
  return codings.size() == 1 && codings[0] == "chunked";
}

int32_t CIHttpSession::CheckRangeAnswer(int64_t first, int64_t last, int64_t& count) const {
  constexpr std::string_view kPartial = "HTTP/1.1 206";
  if (m_strHead.compare(0, kPartial.size(), kPartial) != 0)
    return WholeBodyOfOtherSize() ? kHttpWrongTotal : kHttpRangeIgnored;
  // "Content-Range: bytes A-B/T" (T may be "*"), the name in any case.
  std::string value = FindHeaderValue(m_strHead, "Content-Range");
  if (value.empty()) return kHttpBadRange;
  unsigned long long a = 0, b = 0, total = 0;
  char slash = 0;
  int n = std::sscanf(value.c_str(), " bytes %llu-%llu%c%llu", &a, &b, &slash, &total);
  bool totalKnown = n == 4;
  if (n < 3 || slash != '/' || (!totalKnown && value.find("/*") == std::string::npos))
    return kHttpBadRange;
  if (a != static_cast<unsigned long long>(first) || b < a) return kHttpBadRange;
  if (last != 0 && b > static_cast<unsigned long long>(last)) return kHttpBadRange;
  if (totalKnown && b >= total) return kHttpBadRange;
  if (m_nExpectedTotal > 0 && totalKnown &&
      total != static_cast<unsigned long long>(m_nExpectedTotal))
    return kHttpWrongTotal;
  int64_t length = ContentLengthOf(m_strHead);
  if (length > 0 && static_cast<unsigned long long>(length) != b - a + 1) return kHttpBadRange;
  count = static_cast<int64_t>(b - a + 1);
  return 0;
}

bool CIHttpSession::WholeBodyOfOtherSize() const {
  if (m_nExpectedTotal <= 0) return false;
  int64_t length = ContentLengthOf(m_strHead);
  return length >= 0 && length != m_nExpectedTotal;
}

void CIHttpSession::BeginRequest() {
  m_bCancel.store(0);
  if (m_dwRequestLimitMs != 0) {
    m_socket.SetDeadline(platform::TickCount() + m_dwRequestLimitMs);
  } else {
    m_socket.ClearDeadline();
  }
}

int32_t CIHttpSession::SendGet(const std::string& url, const std::string& cookie, int64_t first,
                               int64_t last, uint32_t address) {
  ForgetResponse();
  std::string host, path;
  bool secure = false;
  if (!SplitUrl(url, secure, host, path)) return kHttpBadUrl;
  PlanRoute(secure, host);
  for (int attempt = 0; attempt < kGetTries; ++attempt) {
    RequestHead request{"GET", host, path, cookie, first, last};
    if (!WriteRequestHead(m_pBuffer.get(), kBufferSize, request, AbsoluteFormAuthorization()))
      return kHttpBadUrl;
    int32_t connected = Connect(host, address);
    if (connected != 0) return connected;
    int32_t result = SendRequest(nullptr, 0);
    if (result != kHttpDropped) return result;
    CloseConnection();
  }
  return kHttpDropped;
}

int64_t CIHttpSession::Head(const std::string& url, const std::string& cookie, uint32_t address) {
  std::string bare = WithoutHttpScheme(url);
  BeginRequest();
  ForgetResponse();
  std::string host, path;
  bool secure = false;
  if (!SplitUrl(bare, secure, host, path)) return kHttpBadUrl;
  PlanRoute(secure, host);
  RequestHead request{"HEAD", host, path, cookie};
  if (!WriteRequestHead(m_pBuffer.get(), kBufferSize, request, AbsoluteFormAuthorization()))
    return kHttpBadUrl;
  int32_t connected = Connect(host, address);
  if (connected != 0) return connected;
  int32_t result = SendRequest(nullptr, 0);
  if (result > 0) return GetContentLength();
  CloseConnection();
  return result;
}

int32_t CIHttpSession::GetData(const std::string& url, const std::string& cookie, ByteBuffer& out) {
  std::string bare = WithoutHttpScheme(url);
  BeginRequest();
  int32_t result = SendGet(bare, cookie, 0, 0, 0);
  if (result <= 0) {
    CloseConnection();
    return result;
  }
  return ReadBodyToBuffer(result, out);
}

int32_t CIHttpSession::ReadBodyToBuffer(int32_t received, ByteBuffer& out) {
  constexpr size_t kFirstSize = 16384;
  constexpr size_t kMax = static_cast<size_t>(kMaxMemoryBody);
  BodyFraming framing = BodyFraming::kLength;
  int64_t length = 0;
  if (!Framing(framing, length) || (framing == BodyFraming::kLength && length > kMaxMemoryBody)) {
    CloseConnection();
    return kHttpTooLarge;
  }
  HttpBody body(m_socket, m_pBuffer.get() + m_nHeaderLength, received - m_nHeaderLength, framing,
                length, kTransferTimeoutSec);
  bool known = framing == BodyFraming::kLength;
  out.assign(known ? static_cast<size_t>(length) : kFirstSize, 0);
  size_t filled = 0;
  for (;;) {
    if (filled == out.size()) {
      if (known) break;
      // One byte past the bound tells a body that is too long.
      out.resize(std::min(out.size() * 2, kMax + 1));
    }
    int32_t got = body.Read(out.data() + filled, static_cast<int32_t>(out.size() - filled));
    if (got <= 0 && CutByCancel()) return kHttpCancelled;
    if (got == 0) break;
    if (got < 0) {
      CloseConnection();
      return got;
    }
    filled += static_cast<size_t>(got);
    if (filled > kMax) {
      CloseConnection();
      return kHttpTooLarge;
    }
  }
  // Left unread after the last chunk, or closed by the server.
  if (!known) CloseConnection();
  out.resize(filled + 4);
  std::fill(out.begin() + static_cast<ptrdiff_t>(filled), out.end(), 0);
  return static_cast<int32_t>(filled);
}

int32_t CIHttpSession::Post(const std::string& url, const std::string& cookie,
                            const std::string& body, ByteBuffer& out) {
  std::string bare = WithoutHttpScheme(url);
  // Clearing the flag here too keeps an earlier Cancel from failing this
  // request's connection.
  BeginRequest();
  std::memset(m_pBuffer.get(), 0, kBufferSize);
  ForgetResponse();
  std::string host, path;
  bool secure = false;
  if (!SplitUrl(bare, secure, host, path)) return kHttpBadUrl;
  PlanRoute(secure, host);
  RequestHead request{
      .method = "POST", .host = host, .path = path, .cookie = cookie, .body = &body};
  if (!WriteRequestHead(m_pBuffer.get(), kBufferSize, request, AbsoluteFormAuthorization()) ||
      body.size() > static_cast<size_t>(INT32_MAX))
    return kHttpBadUrl;
  int32_t connected = Connect(host, 0);
  if (connected != 0) {
    CloseConnection();
    return connected;
  }
  int32_t result =
      SendRequest(reinterpret_cast<const uint8_t*>(body.data()), static_cast<int32_t>(body.size()));
  if (result < 1) {
    CloseConnection();
    return result;
  }
  return ReadBodyToBuffer(result, out);
}

uint8_t* CIHttpSession::Scratch() {
  // The recorded size starts at 0 and a piece is at least 1 byte, so the first call allocates.
  // Later calls reuse the buffer until SetBodyPiece changes the size.
  if (m_nScratchSize != m_nBodyPiece) {
    m_pScratch.reset(new uint8_t[static_cast<size_t>(m_nBodyPiece)]);
    m_nScratchSize = m_nBodyPiece;
  }
  return m_pScratch.get();
}

namespace {
// A stream as a receiver: the body is received into the session's buffer
// and written from there.
class StreamReceiver : public IBReceiver {
 public:
  StreamReceiver(IBStream& stream, uint8_t* buffer, uint32_t size)
      : m_stream(stream), m_pBuffer(buffer), m_nSize(size) {}
  uint8_t* Lend(uint32_t& length) override {
    length = std::min(length, m_nSize);
    return m_pBuffer;
  }
  bool Commit(uint32_t count) override { return m_stream.Write(m_pBuffer, count) == count; }

 private:
  IBStream& m_stream;
  uint8_t* m_pBuffer;
  uint32_t m_nSize;
};
}  // namespace

int32_t CIHttpSession::StreamBody(int32_t received, int64_t expected, IBReceiver& sink,
                                  _IFromIHttpSession* progress) {
  m_nReceived = 0;
  BodyFraming framing = BodyFraming::kLength;
  int64_t length = 0;
  if (!Framing(framing, length)) {
    CloseConnection();
    return kHttpTooLarge;
  }
  // The body's first bytes came with the head.
  HttpBody body(m_socket, m_pBuffer.get() + m_nHeaderLength, received - m_nHeaderLength, framing,
                length, kTransferTimeoutSec);
  bool taken = true;
  while (taken && (expected < 0 || m_nReceived < expected)) {
    if (CutByCancel()) return kHttpCancelled;
    int64_t want = m_nBodyPiece;
    if (expected >= 0) want = std::min(want, expected - m_nReceived);
    uint32_t room = static_cast<uint32_t>(want);
    uint8_t* place = sink.Lend(room);
    int32_t got = body.Read(place, static_cast<int32_t>(room));
    if (got <= 0 && CutByCancel()) return kHttpCancelled;
    if (got == 0) break;
    if (got < 0) {
      CloseConnection();
      return got;
    }
    taken = sink.Commit(static_cast<uint32_t>(got));
    m_nReceived += got;
    if (progress != nullptr) progress->OnReceived(got);
  }
  if (!taken) {
    CloseConnection();  // the rest of the body is not read
    return kHttpWriteFailed;
  }
  // A body that ended before the range was in (its chunks or the
  // connection ran out) is retried from where it stopped.
  if (expected >= 0 && m_nReceived < expected) {
    CloseConnection();
    return kHttpBodyFailed;
  }
  // What follows the last chunk is not read; a body up to the close has
  // no connection left.
  if (framing != BodyFraming::kLength || (expected >= 0 && length > expected)) CloseConnection();
  return 0;
}

int32_t CIHttpSession::GetFile(const std::string& url, const std::string& cookie, CBFile& stream,
                               int64_t first, int64_t last, _IFromIHttpSession* progress,
                               uint32_t address) {
  m_nReceived = 0;
  if (last != 0 && first > last) return 0;
  if (!stream.IsOpen()) return kHttpNoDestination;
  StreamReceiver sink(stream, Scratch(), static_cast<uint32_t>(m_nBodyPiece));
  return GetFile(url, cookie, sink, first, last, progress, address);
}

int32_t CIHttpSession::GetFile(const std::string& url, const std::string& cookie, IBReceiver& sink,
                               int64_t first, int64_t last, _IFromIHttpSession* progress,
                               uint32_t address) {
  std::string bare = WithoutHttpScheme(url);
  m_nReceived = 0;
  if (last != 0 && first > last) return 0;
  BeginRequest();
  int32_t result = SendGet(bare, cookie, first, last, address);
  if (result <= 0) {
    CloseConnection();
    return result;
  }
  int64_t expected = -1;
  if (first != 0 || last != 0) {
    // Bytes of another range, or the whole file, written from `first` would
    // pass as the asked range.
    int32_t checked = CheckRangeAnswer(first, last, expected);
    if (checked != 0) {
      CloseConnection();
      return checked;
    }
  } else if (WholeBodyOfOtherSize()) {
    CloseConnection();
    return kHttpWrongTotal;
  }
  return StreamBody(result, expected, sink, progress);
}

int32_t CIHttpSession::DownloadFile(const std::string& url, const std::string& cookie,
                                    const std::string& path) {
  std::string bare = WithoutHttpScheme(url);
  m_nReceived = 0;
  BeginRequest();
  int32_t result = SendGet(bare, cookie, 0, 0, 0);
  if (result < 1) {
    CloseConnection();
    return result;
  }
  CBFile file;
  if (!file.Create(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL))
    return kHttpNoDestination;
  StreamReceiver sink(file, Scratch(), static_cast<uint32_t>(m_nBodyPiece));
  int32_t streamed = StreamBody(result, -1, sink, nullptr);
  if (streamed == kHttpBodyFailed || streamed == kHttpWriteFailed) {
    file.Close();
    platform::RemoveFile(path);
  }
  return streamed;
}
