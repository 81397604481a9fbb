/*
 * Makes X.509 certificates and P-256 keys in memory with OpenSSL and hands them out as PEM text.
 * Create builds a self-signed authority and keeps its key and certificate in State; Issue then
 * makes a fresh key and a server certificate signed with the authority's key. Before Create has
 * run, Issue and CertificatePem return empty text. Both kinds of certificate start in
 * NewCertificate, then get their issuer and extensions, and are signed last, because the signature
 * covers everything set before it.
 */
#include "TestCertificates.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace {

EVP_PKEY* NewKey() {
  return EVP_EC_gen("P-256");
}

// Runs a PEM writer against a memory BIO and returns the text, empty when the writer fails. The
// `void*` signature lets certificates and keys share this code, so the writer must match the
// object's real type.
std::string PemOf(int (*write)(BIO*, void*), void* object) {
  BIO* bio = BIO_new(BIO_s_mem());
  std::string text;
  if (bio != nullptr && write(bio, object) == 1) {
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text has to be copied before BIO_free.
    long length = BIO_get_mem_data(bio, &data);
    text.assign(data, static_cast<size_t>(length));
  }
  BIO_free(bio);
  return text;
}

int WriteCertificate(BIO* bio, void* object) {
  return PEM_write_bio_X509(bio, static_cast<X509*>(object));
}

int WriteKey(BIO* bio, void* object) {
  // No cipher and no passphrase: the key is written unencrypted.
  return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(object), nullptr, nullptr, 0, nullptr,
                                  nullptr);
}

bool AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context is what "hash" and "keyid" are computed from: the subject's public key for the
  // first, the issuer's key identifier for the second. So the key must be set before the first,
  // and the authority must carry its identifier before the second.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) return false;
  bool ok = X509_add_ext(certificate, extension, -1) == 1;
  // X509_add_ext stores a copy, so this one is freed whether or not it was added.
  X509_EXTENSION_free(extension);
  return ok;
}

// A certificate with a random serial, `commonName` as subject, valid in
// the given window, for `key`; signed later.
X509* NewCertificate(const std::string& commonName, EVP_PKEY* key, int64_t fromSec,
                     int64_t untilSec) {
  X509* certificate = X509_new();
  if (certificate == nullptr) return nullptr;
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(certificate, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial fits 16 octets as a positive ASN.1 integer: a first byte of
  // 0xFF becomes 0x7F and needs no extra zero octet before it.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate));
  BN_free(number);
  // The offset counts from the current time, so -3600 means an hour ago.
  X509_gmtime_adj(X509_getm_notBefore(certificate), static_cast<long>(fromSec));
  X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(untilSec));
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_pubkey(certificate, key);
  return certificate;
}

bool IsAddress(const std::string& name) {
  // 16 bytes hold an IPv6 address, the larger of the two forms; only the parse result is used.
  unsigned char raw[16];
  return inet_pton(AF_INET, name.c_str(), raw) == 1 || inet_pton(AF_INET6, name.c_str(), raw) == 1;
}

}  // namespace

struct TestCertificateAuthority::State {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  ~State() {
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
};

TestCertificateAuthority::TestCertificateAuthority() : m_state(std::make_unique<State>()) {}
TestCertificateAuthority::~TestCertificateAuthority() = default;

bool TestCertificateAuthority::Create(const std::string& commonName) {
  m_state = std::make_unique<State>();
  m_state->key = NewKey();
  if (m_state->key == nullptr) return false;
  X509* certificate = NewCertificate(commonName, m_state->key, -3600, 365L * 86400);
  if (certificate == nullptr) return false;
  // Stored before the steps that can still fail, so that State frees it in each case.
  m_state->certificate = certificate;
  X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
  // The chain stops at the first failure. X509_sign returns the signature's length, hence the
  // comparison with 0.
  return AddExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         AddExtension(certificate, certificate, NID_subject_key_identifier, "hash") &&
         X509_sign(certificate, m_state->key, EVP_sha256()) > 0;
}

std::string TestCertificateAuthority::CertificatePem() const {
  return m_state->certificate != nullptr ? PemOf(WriteCertificate, m_state->certificate) : "";
}

PemCertificate TestCertificateAuthority::Issue(const std::vector<std::string>& names,
                                               int64_t fromSec, int64_t untilSec) const {
  PemCertificate out;
  if (m_state->certificate == nullptr || names.empty()) return out;
  EVP_PKEY* key = NewKey();
  X509* certificate =
      key != nullptr ? NewCertificate(names.front(), key, fromSec, untilSec) : nullptr;
  bool ok = certificate != nullptr;
  if (ok) {
    X509_set_issuer_name(certificate, X509_get_subject_name(m_state->certificate));
    std::string alternatives;
    for (const std::string& name : names) {
      if (!alternatives.empty()) alternatives += ",";
      alternatives += (IsAddress(name) ? "IP:" : "DNS:") + name;
    }
    ok = AddExtension(certificate, m_state->certificate, NID_subject_alt_name, alternatives) &&
         AddExtension(certificate, m_state->certificate, NID_basic_constraints,
                      "critical,CA:FALSE") &&
         AddExtension(certificate, m_state->certificate, NID_ext_key_usage, "serverAuth") &&
         AddExtension(certificate, m_state->certificate, NID_authority_key_identifier, "keyid") &&
         X509_sign(certificate, m_state->key, EVP_sha256()) > 0;
  }
  if (ok) {
    out.certificate = PemOf(WriteCertificate, certificate);
    out.key = PemOf(WriteKey, key);
  }
  // Reached on success and failure alike; both functions accept null.
  X509_free(certificate);
  EVP_PKEY_free(key);
  return out;
}

std::vector<std::string> LoopbackNames() {
  return {"localhost", "127.0.0.1", "::1"};
}
