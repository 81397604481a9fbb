#pragma once
// A certificate authority made on the spot, and the server certificates it
// signs: for the demo portal's TLS mode and the TLS tests. Keys are P-256;
// everything travels as PEM text. Never meant for a real server.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PemCertificate {
  std::string certificate;
  std::string key;
};

class TestCertificateAuthority {
 public:
  TestCertificateAuthority();
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // A new key and self-signed CA certificate; false when generation fails.
  bool Create(const std::string& commonName);
  // The CA certificate, the file a client trusts.
  std::string CertificatePem() const;

  // A server certificate for `names` (host names, IPv4 and IPv6 literals)
  // valid from now + `fromSec` to now + `untilSec` (negative: in the past).
  // Empty on failure.
  PemCertificate Issue(const std::vector<std::string>& names, int64_t fromSec = -3600,
                       int64_t untilSec = 30 * 86400) const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Names a loopback test server answers to.
std::vector<std::string> LoopbackNames();
