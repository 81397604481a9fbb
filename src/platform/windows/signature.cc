#include "platform/signature.h"

#include <gcrypt.h>

#include <cstring>
#include <memory>

namespace platform {

namespace {

// The library must be told once that the process is done setting it up.
bool Ready() {
  static const bool ready = [] {
    if (gcry_check_version(nullptr) == nullptr) return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

struct SexpFree {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpFree>;

Sexp Build(const char* format, const uint8_t* bytes, size_t length) {
  static const uint8_t kEmpty = 0;
  gcry_sexp_t sexp = nullptr;
  if (gcry_sexp_build(&sexp, nullptr, format, static_cast<int>(length),
                      length == 0 ? &kEmpty : bytes) != 0) {
    return nullptr;
  }
  return Sexp(sexp);
}

// The bytes of the first element named `token` below `sexp`, as a value of
// `size` bytes: a shorter one is padded in front (leading zeros may have
// been dropped), a 0x40 prefix of a point is taken off.
std::vector<uint8_t> Token(gcry_sexp_t sexp, const char* token, size_t size) {
  Sexp found(gcry_sexp_find_token(sexp, token, 0));
  if (!found) return {};
  size_t length = 0;
  const char* data = gcry_sexp_nth_data(found.get(), 1, &length);
  if (data == nullptr) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  if (length == size + 1 && bytes[0] == 0x40) {
    ++bytes;
    --length;
  }
  if (length > size) return {};
  std::vector<uint8_t> out(size - length, 0);
  out.insert(out.end(), bytes, bytes + length);
  return out;
}

// An S-expression value holds at most 65535 bytes; a longer message would
// be cut and the library would abort on the damaged expression. Such a
// message is refused (no signature, never verified) until the signatures
// are computed without S-expressions of the message.
constexpr size_t kMaxMessageLength = 65535;

Sexp MessageData(const uint8_t* message, size_t length) {
  if (length > kMaxMessageLength) return nullptr;
  return Build("(data (flags eddsa) (hash-algo sha512) (value %b))", message, length);
}

}  // namespace

bool VerifyEd25519(const uint8_t* message, size_t length, const std::vector<uint8_t>& signature,
                   const std::vector<uint8_t>& publicKey) {
  if (signature.size() != kEd25519SignatureLength || publicKey.size() != kEd25519KeyLength ||
      !Ready()) {
    return false;
  }
  Sexp key = Build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", publicKey.data(),
                   publicKey.size());
  gcry_sexp_t signatureSexp = nullptr;
  if (gcry_sexp_build(&signatureSexp, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32,
                      signature.data(), 32, signature.data() + 32) != 0) {
    return false;
  }
  Sexp sig(signatureSexp);
  Sexp data = MessageData(message, length);
  return key && data && gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

bool GenerateEd25519Key(std::vector<uint8_t>& privateKey, std::vector<uint8_t>& publicKey) {
  if (!Ready()) return false;
  gcry_sexp_t parameters = nullptr;
  gcry_sexp_t pair = nullptr;
  if (gcry_sexp_build(&parameters, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0) {
    return false;
  }
  Sexp owned(parameters);
  if (gcry_pk_genkey(&pair, parameters) != 0) return false;
  Sexp keys(pair);
  Sexp secret(gcry_sexp_find_token(keys.get(), "private-key", 0));
  if (!secret) return false;
  privateKey = Token(secret.get(), "d", kEd25519KeyLength);
  publicKey = Token(secret.get(), "q", kEd25519KeyLength);
  return privateKey.size() == kEd25519KeyLength && publicKey.size() == kEd25519KeyLength;
}

std::vector<uint8_t> Ed25519PublicKey(const std::vector<uint8_t>& privateKey) {
  if (privateKey.size() != kEd25519KeyLength || !Ready()) return {};
  Sexp key = Build("(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))", privateKey.data(),
                   privateKey.size());
  if (!key) return {};
  gcry_ctx_t context = nullptr;
  if (gcry_mpi_ec_new(&context, key.get(), nullptr) != 0) return {};
  // The point in its EdDSA encoding, computed from the secret.
  gcry_mpi_t point = gcry_mpi_ec_get_mpi("q@eddsa", context, 1);
  std::vector<uint8_t> out;
  if (point != nullptr) {
    unsigned int bits = 0;
    const auto* bytes = static_cast<const uint8_t*>(gcry_mpi_get_opaque(point, &bits));
    if (bytes != nullptr && bits == 8 * kEd25519KeyLength) out.assign(bytes, bytes + 32);
    gcry_mpi_release(point);
  }
  gcry_ctx_release(context);
  return out;
}

std::vector<uint8_t> SignEd25519(const uint8_t* message, size_t length,
                                 const std::vector<uint8_t>& privateKey) {
  std::vector<uint8_t> publicKey = Ed25519PublicKey(privateKey);
  if (publicKey.empty()) return {};
  gcry_sexp_t keySexp = nullptr;
  if (gcry_sexp_build(&keySexp, nullptr,
                      "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", 32,
                      publicKey.data(), 32, privateKey.data()) != 0) {
    return {};
  }
  Sexp key(keySexp);
  Sexp data = MessageData(message, length);
  gcry_sexp_t result = nullptr;
  if (!data || gcry_pk_sign(&result, data.get(), key.get()) != 0) return {};
  Sexp sig(result);
  std::vector<uint8_t> r = Token(sig.get(), "r", 32);
  std::vector<uint8_t> s = Token(sig.get(), "s", 32);
  if (r.empty() || s.empty()) return {};
  r.insert(r.end(), s.begin(), s.end());
  return r;
}

}  // namespace platform
