/*
 * Creates Ed25519 keys, derives public keys, and signs and verifies messages through OpenSSL's EVP
 * calls, with keys and signatures passed as raw bytes. Private keys come in through PrivateKey,
 * which turns a wrong length into a null key, and public keys go out through RawPublicKey, which
 * turns a failed export into an empty vector. Failures therefore show as false or an empty result.
 * The OpenSSL objects sit in unique_ptr, so the early returns free them.
 */
#include "platform/signature.h"

#include <openssl/evp.h>

#include <memory>

namespace platform {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextFree>;

KeyPtr PrivateKey(const std::vector<uint8_t>& raw) {
  if (raw.size() != kEd25519KeyLength) return nullptr;
  return KeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
}

std::vector<uint8_t> RawPublicKey(EVP_PKEY* key) {
  std::vector<uint8_t> raw(kEd25519KeyLength);
  size_t length = raw.size();
  // The length goes in as the buffer's capacity and comes back as the number of bytes written, so
  // both the status and the count must agree before the bytes are used.
  if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1 || length != raw.size()) return {};
  return raw;
}

}  // namespace

bool VerifyEd25519(const uint8_t* message, size_t length, const std::vector<uint8_t>& signature,
                   const std::vector<uint8_t>& publicKey) {
  if (signature.size() != kEd25519SignatureLength || publicKey.size() != kEd25519KeyLength) {
    return false;
  }
  KeyPtr key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  ContextPtr context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // The digest argument stays null because Ed25519 does its own hashing and OpenSSL refuses a
  // separate digest for it.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // An empty message may come with a null pointer; this byte lends a valid address and, at length
  // 0, is not read.
  static const uint8_t kEmpty = 0;
  // Only 1 means a valid signature; 0 for a mismatch and negative values for errors both become
  // false.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          length == 0 ? &kEmpty : message, length) == 1;
}

bool GenerateEd25519Key(std::vector<uint8_t>& privateKey, std::vector<uint8_t>& publicKey) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* generated = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &generated) != 1) {
    return false;
  }
  KeyPtr key(generated);
  // The private key is written before the public one is exported, so after a false result neither
  // output may be used.
  privateKey.assign(kEd25519KeyLength, 0);
  size_t length = privateKey.size();
  if (EVP_PKEY_get_raw_private_key(key.get(), privateKey.data(), &length) != 1 ||
      length != privateKey.size()) {
    return false;
  }
  publicKey = RawPublicKey(key.get());
  return !publicKey.empty();
}

std::vector<uint8_t> Ed25519PublicKey(const std::vector<uint8_t>& privateKey) {
  KeyPtr key = PrivateKey(privateKey);
  return key ? RawPublicKey(key.get()) : std::vector<uint8_t>();
}

std::vector<uint8_t> SignEd25519(const uint8_t* message, size_t length,
                                 const std::vector<uint8_t>& privateKey) {
  KeyPtr key = PrivateKey(privateKey);
  ContextPtr context(EVP_MD_CTX_new());
  if (!key || !context) return {};
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return {};
  std::vector<uint8_t> signature(kEd25519SignatureLength);
  size_t signatureLength = signature.size();
  static const uint8_t kEmpty = 0;
  if (EVP_DigestSign(context.get(), signature.data(), &signatureLength,
                     length == 0 ? &kEmpty : message, length) != 1 ||
      signatureLength != signature.size()) {
    return {};
  }
  return signature;
}

}  // namespace platform
