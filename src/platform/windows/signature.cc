#include "platform/signature.h"

#include <windows.h>

#include <bcrypt.h>
#include <gcrypt.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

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

// The message never goes into an S-expression (a value there holds at most
// 65535 bytes, and an update file is longer): the signature is computed and
// checked from the curve's arithmetic, the message hashed in one pass, as
// RFC 8032 describes it for Ed25519.
struct MpiFree {
  void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiFree>;
struct PointFree {
  void operator()(gcry_mpi_point_t point) const { gcry_mpi_point_release(point); }
};
using Point = std::unique_ptr<gcry_mpi_point, PointFree>;
struct ContextFree {
  void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
using Context = std::unique_ptr<gcry_context, ContextFree>;

Context Curve() {
  gcry_ctx_t context = nullptr;
  if (gcry_mpi_ec_new(&context, nullptr, "Ed25519") != 0) return nullptr;
  return Context(context);
}

// A number written least significant byte first.
Mpi FromLittleEndian(const uint8_t* bytes, size_t length) {
  std::vector<uint8_t> big(bytes, bytes + length);
  std::reverse(big.begin(), big.end());
  gcry_mpi_t value = nullptr;
  if (gcry_mpi_scan(&value, GCRYMPI_FMT_USG, big.data(), big.size(), nullptr) != 0) return nullptr;
  return Mpi(value);
}

std::vector<uint8_t> ToLittleEndian32(gcry_mpi_t value) {
  uint8_t big[32] = {};
  size_t written = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, big, sizeof big, &written, value) != 0) return {};
  std::vector<uint8_t> out(32, 0);
  for (size_t i = 0; i < written; ++i) out[i] = big[written - 1 - i];
  return out;
}

// y least significant byte first, the top bit the parity of x.
std::vector<uint8_t> Encode(gcry_mpi_point_t point, gcry_ctx_t context) {
  Mpi x(gcry_mpi_new(0)), y(gcry_mpi_new(0));
  if (gcry_mpi_ec_get_affine(x.get(), y.get(), point, context) != 0) return {};
  std::vector<uint8_t> out = ToLittleEndian32(y.get());
  if (!out.empty() && gcry_mpi_test_bit(x.get(), 0)) out[31] |= 0x80;
  return out;
}

Point Decode(const uint8_t* bytes, gcry_ctx_t context) {
  Mpi encoded(gcry_mpi_set_opaque_copy(nullptr, bytes, 256));
  Point point(gcry_mpi_point_new(0));
  if (!encoded || gcry_mpi_ec_decode_point(point.get(), encoded.get(), context) != 0) {
    return nullptr;
  }
  return point;
}

// SHA-512 of the pieces one after another, as a number modulo the group
// order `order`.
Mpi HashModOrder(std::initializer_list<std::pair<const uint8_t*, size_t>> pieces,
                 gcry_mpi_t order) {
  gcry_md_hd_t hash = nullptr;
  if (gcry_md_open(&hash, GCRY_MD_SHA512, 0) != 0) return nullptr;
  for (const auto& [data, length] : pieces) gcry_md_write(hash, data, length);
  Mpi value = FromLittleEndian(gcry_md_read(hash, GCRY_MD_SHA512), 64);
  gcry_md_close(hash);
  if (!value) return nullptr;
  gcry_mpi_mod(value.get(), value.get(), order);
  return value;
}

// [scalar] times `base`.
Point Times(gcry_mpi_t scalar, gcry_mpi_point_t base, gcry_ctx_t context) {
  Point out(gcry_mpi_point_new(0));
  gcry_mpi_ec_mul(out.get(), scalar, base, context);
  return out;
}

}  // namespace

bool VerifyEd25519(const uint8_t* message, size_t length, const std::vector<uint8_t>& signature,
                   const std::vector<uint8_t>& publicKey) {
  if (signature.size() != kEd25519SignatureLength || publicKey.size() != kEd25519KeyLength ||
      !Ready()) {
    return false;
  }
  Context curve = Curve();
  if (!curve) return false;
  gcry_ctx_t context = curve.get();
  Mpi order(gcry_mpi_ec_get_mpi("n", context, 1));
  Point base(gcry_mpi_ec_get_point("g", context, 1));
  Point key = Decode(publicKey.data(), context);
  Point r = Decode(signature.data(), context);
  Mpi s = FromLittleEndian(signature.data() + 32, 32);
  // R as the signer wrote it (no other encoding of the same point), S
  // below the order.
  if (!order || !base || !key || !r || !s || gcry_mpi_cmp(s.get(), order.get()) >= 0 ||
      Encode(r.get(), context) != std::vector<uint8_t>(signature.begin(), signature.begin() + 32)) {
    return false;
  }
  Mpi k = HashModOrder({{signature.data(), 32}, {publicKey.data(), 32}, {message, length}},
                       order.get());
  if (!k) return false;
  // [S]B = R + [k]A
  Point left = Times(s.get(), base.get(), context);
  Point kA = Times(k.get(), key.get(), context);
  Point right(gcry_mpi_point_new(0));
  gcry_mpi_ec_add(right.get(), r.get(), kA.get(), context);
  std::vector<uint8_t> a = Encode(left.get(), context), b = Encode(right.get(), context);
  return !a.empty() && a == b;
}

bool GenerateEd25519Key(std::vector<uint8_t>& privateKey, std::vector<uint8_t>& publicKey) {
  // The private key is 32 random bytes. They come from the system's
  // generator, not from the library's: its first use gathers entropy by
  // walking every handle, process and disk of the system, which is slow
  // on a busy machine and under wine now and then crashes the wine server
  // (and with it every program of the session) while other processes
  // start or end.
  std::vector<uint8_t> seed(kEd25519KeyLength);
  if (BCryptGenRandom(nullptr, seed.data(), static_cast<ULONG>(seed.size()),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    return false;
  }
  std::vector<uint8_t> key = Ed25519PublicKey(seed);
  if (key.size() != kEd25519KeyLength) return false;
  privateKey = std::move(seed);
  publicKey = std::move(key);
  return true;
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
  if (privateKey.size() != kEd25519KeyLength || !Ready()) return {};
  Context curve = Curve();
  if (!curve) return {};
  gcry_ctx_t context = curve.get();
  Mpi order(gcry_mpi_ec_get_mpi("n", context, 1));
  Point base(gcry_mpi_ec_get_point("g", context, 1));
  if (!order || !base) return {};
  // The secret scalar and the nonce's prefix, from the hash of the seed.
  uint8_t expanded[64];
  gcry_md_hash_buffer(GCRY_MD_SHA512, expanded, privateKey.data(), privateKey.size());
  expanded[0] &= 248;
  expanded[31] &= 127;
  expanded[31] |= 64;
  Mpi a = FromLittleEndian(expanded, 32);
  if (!a) return {};
  std::vector<uint8_t> publicKey = Encode(Times(a.get(), base.get(), context).get(), context);
  Mpi nonce = HashModOrder({{expanded + 32, 32}, {message, length}}, order.get());
  if (publicKey.empty() || !nonce) return {};
  std::vector<uint8_t> r = Encode(Times(nonce.get(), base.get(), context).get(), context);
  Mpi k =
      HashModOrder({{r.data(), r.size()}, {publicKey.data(), 32}, {message, length}}, order.get());
  if (r.empty() || !k) return {};
  // S = nonce + k * a  (mod the order)
  Mpi s(gcry_mpi_new(0));
  gcry_mpi_mulm(s.get(), k.get(), a.get(), order.get());
  gcry_mpi_addm(s.get(), s.get(), nonce.get(), order.get());
  std::vector<uint8_t> sBytes = ToLittleEndian32(s.get());
  if (sBytes.empty()) return {};
  r.insert(r.end(), sBytes.begin(), sBytes.end());
  std::memset(expanded, 0, sizeof expanded);
  return r;
}

}  // namespace platform
