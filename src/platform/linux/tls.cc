#include "platform/tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>

#include "platform/linux/retry.h"
#include "platform/linux/socket_error.h"

namespace platform {

// Owns the session but only borrows the socket. `ssl` stays null when the session could not be
// made, which the deleter allows for.
class TlsConnection {
 public:
  SSL* ssl = nullptr;
  SocketHandle socket = kInvalidSocket;
};

void TlsConnectionDeleter::operator()(TlsConnection* connection) const {
  if (connection == nullptr) return;
  if (connection->ssl != nullptr) {
    // One try at a close_notify; the socket may be gone or full already.
    ERR_clear_error();
    SSL_shutdown(connection->ssl);
    SSL_free(connection->ssl);
  }
  // The error queue belongs to the thread, so leftovers of this shutdown could be taken for the
  // failure of another connection.
  ERR_clear_error();
  delete connection;
}

namespace {

using Clock = std::chrono::steady_clock;

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE on a
// connection the peer has reset; this one sends with MSG_NOSIGNAL.
int BioWrite(BIO* bio, const char* data, int length) {
  // The BIO's data pointer carries the descriptor number itself, stored by TlsConnect; it must not
  // be dereferenced.
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t sent = linux_detail::RetryOnEintr(
      [&] { return ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL); });
  // The retry flag makes SSL_get_error answer SSL_ERROR_WANT_WRITE. Without it a full send buffer
  // would look like a broken connection.
  if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int BioRead(BIO* bio, char* buffer, int length) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t got = linux_detail::RetryOnEintr(
      [&] { return ::recv(fd, buffer, static_cast<size_t>(length), 0); });
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  return static_cast<int>(got);
}

// OpenSSL flushes during the handshake and takes 0 for a failure. Nothing is buffered here, so a
// flush has always succeeded; other commands are answered as unsupported.
long BioControl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

// Built once, on first use, and kept for the life of the process because live BIOs point to it.
BIO_METHOD* SocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "vantexor socket");
    BIO_meth_set_write(made, BioWrite);
    BIO_meth_set_read(made, BioRead);
    BIO_meth_set_ctrl(made, BioControl);
    return made;
  }();
  return method;
}

// One client context per extra anchor file, made on first use and kept.
SSL_CTX* ContextFor(const std::string& caFile, std::string& problem) {
  static std::mutex lock;
  static std::map<std::string, SSL_CTX*> contexts;
  // Held through the creation as well, so two threads asking for the same file do not build two
  // contexts.
  std::lock_guard<std::mutex> guard(lock);
  // The empty name is a key like any other and means the system's anchors alone. A file once
  // loaded is not read again, so later changes to it have no effect in this process.
  auto found = contexts.find(caFile);
  if (found != contexts.end()) return found->second;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) {
    problem = "no TLS context";
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // With this flag a client breaks off the handshake when the certificate check fails.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(context);
  // A peer that closes without close_notify ends the stream like a plain
  // close: the HTTP framing finds a body cut short.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // A send may end after part of the data, and a send put off may be repeated from a buffer at
  // another address, as long as the bytes are the same. OpenSSL would otherwise reject such a
  // repeat.
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
    SSL_CTX_free(context);
    ERR_clear_error();
    problem = "cannot read CA file " + caFile;
    return nullptr;  // not cached: the file may appear later
  }
  contexts.emplace(caFile, context);
  return context;
}

bool IsAddressLiteral(const std::string& name) {
  // Room for the 16 bytes of an IPv6 address, the larger of the two forms.
  unsigned char raw[16];
  return ::inet_pton(AF_INET, name.c_str(), raw) == 1 ||
         ::inet_pton(AF_INET6, name.c_str(), raw) == 1;
}

uint32_t MsLeft(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline already past gives 0; the negative number would become a huge wait in the cast.
  return left <= 0 ? 0 : static_cast<uint32_t>(left);
}

// Waits for what OpenSSL asked for; false after a time-out or a failure,
// with the socket error set.
bool WaitFor(SocketHandle socket, int sslError, uint32_t timeoutMs) {
  // The direction follows OpenSSL's wish, not the caller's operation: a handshake alternates both,
  // and even a read may have to write first.
  SocketWait wait = sslError == SSL_ERROR_WANT_WRITE ? WaitWritable(socket, timeoutMs)
                                                     : WaitReadable(socket, timeoutMs);
  if (wait == SocketWait::kReady) return true;
  if (wait == SocketWait::kTimedOut) linux_detail::SetLastSocketError(ETIMEDOUT);
  return false;
}

TlsResult VerifyFailure(long code) {
  switch (code) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return {TlsFailure::kExpired, "certificate expired"};
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return {TlsFailure::kNotYetValid, "certificate not yet valid"};
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return {TlsFailure::kWrongName, "wrong name"};
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return {TlsFailure::kUnknownIssuer, "unknown issuer"};
    default:
      return {TlsFailure::kBadCertificate,
              std::string("certificate rejected: ") + X509_verify_cert_error_string(code)};
  }
}

std::string LastSslText(const char* fallback) {
  // Peeks at the most recent error without removing it; RunWithWaits clears the queue before its
  // next call.
  unsigned long code = ERR_peek_last_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Runs one OpenSSL call until it succeeds or fails for good, waiting for
// the socket in between. The call's positive result, 0 at the peer's
// close, or -1 (socket error set; `sslError` tells the OpenSSL outcome).
template <typename Call>
int RunWithWaits(TlsConnection& connection, uint32_t timeoutMs, Call call, int& sslError) {
  // Set once for all rounds: with 1000 ms given and 700 ms spent waiting, the next wait gets at
  // most 300 ms.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // SSL_get_error also looks at the thread's error queue, so an old entry would turn a mere wish
    // to wait into a failure. errno is zeroed so that the SSL_ERROR_SYSCALL case can tell a real
    // error from an end of stream.
    ERR_clear_error();
    errno = 0;
    int result = call();
    if (result > 0) return result;
    sslError = SSL_get_error(connection.ssl, result);
    switch (sslError) {
      case SSL_ERROR_ZERO_RETURN:
        return 0;
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        // A time-out of 0 means a single try, reported with the same error as a plain non-blocking
        // transfer.
        if (timeoutMs == 0) {
          linux_detail::SetLastSocketError(EAGAIN);
          return -1;
        }
        if (!WaitFor(connection.socket, sslError, MsLeft(deadline))) return -1;
        continue;
      case SSL_ERROR_SYSCALL:
        if (errno == 0) return 0;  // end of stream
        linux_detail::SetLastSocketError(errno);
        return -1;
      default:
        // Protocol failures have no errno, so EPROTO stands in; the details stay in the error
        // queue, where LastSslText finds them.
        linux_detail::SetLastSocketError(EPROTO);
        return -1;
    }
  }
}

}  // namespace

TlsConnectionPtr TlsConnect(SocketHandle socket, const std::string& serverName,
                            const std::string& caFile, uint32_t timeoutMs, TlsResult& result) {
  result = {};
  std::string problem;
  SSL_CTX* context = ContextFor(caFile, problem);
  if (context == nullptr) {
    result = {TlsFailure::kHandshake, problem};
    return nullptr;
  }
  TlsConnectionPtr connection(new TlsConnection);
  connection->socket = socket;
  connection->ssl = SSL_new(context);
  BIO* bio = connection->ssl != nullptr ? BIO_new(SocketMethod()) : nullptr;
  if (bio == nullptr) {
    result = {TlsFailure::kHandshake, "no TLS session"};
    return nullptr;
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
  BIO_set_init(bio, 1);
  SSL_set_bio(connection->ssl, bio, bio);
  SSL_set_hostflags(connection->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (IsAddressLiteral(serverName)) {
    // An address is checked against the certificate's IP entries; SNI
    // carries names only.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection->ssl), serverName.c_str());
  } else {
    SSL_set_tlsext_host_name(connection->ssl, serverName.c_str());
    SSL_set1_host(connection->ssl, serverName.c_str());
  }
  int sslError = SSL_ERROR_NONE;
  // Until one handshake with a context has verified a certificate, they go
  // one at a time: the first fills the context's certificate store, which
  // handshakes started at once (a download's workers all connecting at its
  // start) would otherwise fill and read together.
  static std::mutex firstLock;
  static std::set<SSL_CTX*> verified;
  std::unique_lock<std::mutex> first(firstLock);
  if (verified.count(context) != 0) first.unlock();
  int done = RunWithWaits(
      *connection, timeoutMs, [&] { return SSL_connect(connection->ssl); }, sslError);
  if (first.owns_lock() && done == 1) verified.insert(context);
  if (first.owns_lock()) first.unlock();
  if (done == 1) return connection;
  long verify = SSL_get_verify_result(connection->ssl);
  if (verify != X509_V_OK) {
    result = VerifyFailure(verify);
  } else if (done < 0 && (sslError == SSL_ERROR_WANT_READ || sslError == SSL_ERROR_WANT_WRITE)) {
    result = {TlsFailure::kHandshake, "handshake timed out"};
  } else {
    result = {TlsFailure::kHandshake, "handshake failed: " + LastSslText("connection closed")};
  }
  return nullptr;
}

int64_t TlsSend(TlsConnection& connection, const void* data, size_t length, uint32_t timeoutMs) {
  // RunWithWaits uses 0 for the peer's close, so an empty send must not reach it.
  if (length == 0) return 0;
  // SSL_write takes an int: of 3000000000 bytes at most 2147483647 are offered. The result may be
  // smaller still, and the caller sends the rest.
  int piece = length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
  int sslError = SSL_ERROR_NONE;
  int sent = RunWithWaits(
      connection, timeoutMs, [&] { return SSL_write(connection.ssl, data, piece); }, sslError);
  // A send never "closes": a peer gone away is an error.
  if (sent == 0) {
    linux_detail::SetLastSocketError(EPIPE);
    return -1;
  }
  return sent;
}

int64_t TlsRecv(TlsConnection& connection, void* buffer, size_t length, uint32_t timeoutMs) {
  // Since empty requests return here, a 0 from the call below always means the end of the stream.
  if (length == 0) return 0;
  int piece = length > INT32_MAX ? INT32_MAX : static_cast<int>(length);
  int sslError = SSL_ERROR_NONE;
  return RunWithWaits(
      connection, timeoutMs, [&] { return SSL_read(connection.ssl, buffer, piece); }, sslError);
}

}  // namespace platform
