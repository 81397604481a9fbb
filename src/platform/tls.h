#pragma once
// TLS client connections over a connected socket of socket.h: TLS 1.2 or
// 1.3, the server name sent (SNI) and verified against the certificate, the
// system's trust store plus an optional extra anchor file. A connection is
// used by one thread; another thread may only shut the socket down, which
// makes a waiting transfer fail at once. Every wait has a time-out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/socket.h"

namespace platform {

// Why a handshake failed.
enum class TlsFailure {
  kNone,
  kExpired,  // the certificate (or one in its chain) has expired
  kNotYetValid,
  kWrongName,       // the certificate does not name the host
  kUnknownIssuer,   // no trusted anchor signs the chain
  kBadCertificate,  // any other verification failure
  kHandshake,       // no certificate check was reached (protocol, time-out, close)
};

struct TlsResult {
  TlsFailure failure = TlsFailure::kNone;
  std::string reason;  // "certificate expired", "wrong name", ... for the trace
};

class TlsConnection;

struct TlsConnectionDeleter {
  void operator()(TlsConnection* connection) const;
};
using TlsConnectionPtr = std::unique_ptr<TlsConnection, TlsConnectionDeleter>;

// Runs the handshake on `socket` (connected, non-blocking) for `serverName`
// (a host name or an IPv4/IPv6 literal); `caFile` ("" for none) is trusted
// besides the system's anchors. Null with `result` telling why.
TlsConnectionPtr TlsConnect(SocketHandle socket, const std::string& serverName,
                            const std::string& caFile, uint32_t timeoutMs, TlsResult& result);

// One transfer, waiting up to `timeoutMs` (0: not at all) for the socket:
// the byte count, 0 when the peer has closed (receive), or -1 with
// LastSocketError() set (the would-block code when nothing could move
// without waiting, kSocketTimedOut after a wait that timed out).
int64_t TlsSend(TlsConnection& connection, const void* data, size_t length, uint32_t timeoutMs);
int64_t TlsRecv(TlsConnection& connection, void* buffer, size_t length, uint32_t timeoutMs);

}  // namespace platform
