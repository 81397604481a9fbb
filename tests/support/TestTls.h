#pragma once
// The server side of TLS for the loopback test servers: one test CA per
// test process (its certificate in a file the client is told to trust) and
// server certificates of four kinds, good and each way a client must refuse.
// ServerConnection moves a connection's bytes, through TLS or not.

#include <sys/types.h>

#include <memory>
#include <string>

class TestTls {
 public:
  enum class Kind {
    kGood,           // for localhost, 127.0.0.1 and ::1, signed by the test CA
    kExpired,        // the same names, expired yesterday
    kWrongName,      // signed by the test CA for another host
    kUnknownIssuer,  // the right names, signed by a CA nobody trusts
  };
  static std::shared_ptr<TestTls> Make(Kind kind = Kind::kGood);
  ~TestTls();

  // The PEM file of the test CA (the same for every kind).
  static std::string CaFile();
  void* Context() const { return m_context; }  // SSL_CTX

 private:
  void* m_context = nullptr;
};

class ServerConnection {
 public:
  // `tls` null: plain bytes. Does not own `fd`.
  ServerConnection(int fd, const TestTls* tls);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // The server's side of the handshake (true at once without TLS).
  bool Accept();
  ssize_t Send(const void* data, size_t length);
  ssize_t Recv(void* buffer, size_t length);
  // Decrypted bytes already waiting, which a poll of the socket misses.
  bool HasPending() const;
  int Fd() const { return m_fd; }

 private:
  int m_fd;
  void* m_ssl = nullptr;  // SSL
};
