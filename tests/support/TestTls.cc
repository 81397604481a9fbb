/*
 * Gives loopback test servers their TLS side. The first call of Make or CaFile creates the
 * process's two certificate authorities; Make then has one of them issue a server certificate and
 * loads it into an OpenSSL server context. A ServerConnection uses that context on a connected
 * socket: Accept comes first, then Send and Recv. Without a TestTls the same calls go straight to
 * the socket, so a server can use one code path for both.
 */
#include "support/TestTls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>

#include "TestCertificates.h"
#include "support/TempDir.h"

namespace {

struct Authorities {
  TestCertificateAuthority trusted;
  TestCertificateAuthority stranger;
  std::string caFile;
};

// The static's initialiser runs once, even when several threads get here together, and its result
// is never deleted. The folder is static as well: a local one would be destroyed when the lambda
// returns, while clients still need the CA file.
Authorities& Shared() {
  static Authorities* authorities = [] {
    auto* made = new Authorities;
    made->trusted.Create("Vantexor Test CA");
    made->stranger.Create("Vantexor Stranger CA");
    static TempDir folder;
    made->caFile = folder / "test-ca.pem";
    WriteFileBytes(made->caFile, made->trusted.CertificatePem());
    return made;
  }();
  return *authorities;
}

// The memory BIOs read the strings of `pem` in place. The context takes its own references to
// certificate and key, so the local ones are freed whether or not loading worked; the free
// functions accept null.
bool UsePem(SSL_CTX* context, const PemCertificate& pem) {
  BIO* certificateBio =
      BIO_new_mem_buf(pem.certificate.data(), static_cast<int>(pem.certificate.size()));
  BIO* keyBio = BIO_new_mem_buf(pem.key.data(), static_cast<int>(pem.key.size()));
  X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  bool ok = certificate != nullptr && key != nullptr &&
            SSL_CTX_use_certificate(context, certificate) == 1 &&
            SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(certificate);
  EVP_PKEY_free(key);
  BIO_free(certificateBio);
  BIO_free(keyBio);
  return ok;
}

}  // namespace

std::shared_ptr<TestTls> TestTls::Make(Kind kind) {
  Authorities& authorities = Shared();
  PemCertificate pem;
  switch (kind) {
    case Kind::kGood:
      pem = authorities.trusted.Issue(LoopbackNames());
      break;
    case Kind::kExpired:
      pem = authorities.trusted.Issue(LoopbackNames(), -2 * 86400, -86400);
      break;
    case Kind::kWrongName:
      pem = authorities.trusted.Issue({"other.test"});
      break;
    case Kind::kUnknownIssuer:
      pem = authorities.stranger.Issue(LoopbackNames());
      break;
  }
  auto tls = std::shared_ptr<TestTls>(new TestTls);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || !UsePem(context, pem)) {
    // ADD_FAILURE marks the test as failed but does not leave the function.
    ADD_FAILURE() << "test TLS context cannot be made";
  }
  tls->m_context = context;
  return tls;
}

TestTls::~TestTls() {
  SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::string TestTls::CaFile() {
  return Shared().caFile;
}

ServerConnection::ServerConnection(int fd, const TestTls* tls) : m_fd(fd) {
  if (tls != nullptr) {
    // OpenSSL writes with write(): a peer that reset the connection would
    // raise SIGPIPE. Blocked in this serving thread, it stays pending there.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask belongs to the calling thread and the destructor does not restore it, so the
    // connection has to be built in the thread that serves it.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(tls->Context()));
    SSL_set_fd(ssl, fd);
    m_ssl = ssl;
  }
}

ServerConnection::~ServerConnection() {
  if (m_ssl != nullptr) {
    SSL_free(static_cast<SSL*>(m_ssl));
    ERR_clear_error();
  }
}

bool ServerConnection::Accept() {
  if (m_ssl == nullptr) return true;
  // OpenSSL's error queue is per thread, and an entry left by an earlier call could distort what
  // SSL_get_error reports for this one.
  ERR_clear_error();
  return SSL_accept(static_cast<SSL*>(m_ssl)) == 1;
}

ssize_t ServerConnection::Send(const void* data, size_t length) {
  if (m_ssl == nullptr) {
    ssize_t sent;
    do sent = ::send(m_fd, data, length, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
  }
  ERR_clear_error();
  int sent = SSL_write(static_cast<SSL*>(m_ssl), data, static_cast<int>(length));
  return sent > 0 ? sent : -1;
}

ssize_t ServerConnection::Recv(void* buffer, size_t length) {
  if (m_ssl == nullptr) {
    ssize_t got;
    do got = ::recv(m_fd, buffer, length, 0);
    while (got < 0 && errno == EINTR);
    return got;
  }
  ERR_clear_error();
  int got = SSL_read(static_cast<SSL*>(m_ssl), buffer, static_cast<int>(length));
  if (got > 0) return got;
  // A close_notify and a dropped connection both become 0, like the end of stream from recv; other
  // errors become -1.
  int error = SSL_get_error(static_cast<SSL*>(m_ssl), got);
  return error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL ? 0 : -1;
}

// If Recv takes 10 bytes of a 100-byte record, the other 90 wait inside OpenSSL and the socket may
// look idle.
bool ServerConnection::HasPending() const {
  return m_ssl != nullptr && SSL_pending(static_cast<SSL*>(m_ssl)) > 0;
}
