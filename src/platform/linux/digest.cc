/*
 * Computes MD5 and SHA-256 through OpenSSL's EVP interface, piece by piece or, for SHA-256, also
 * in one call. Each hash object owns one context, made in its constructor and freed by Final or
 * the destructor. A null context marks a hash that failed or is finished: updates then do nothing
 * and Final returns false.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

namespace platform {

namespace {

// OpenSSL's digests use the processor's SHA instructions where it has them:
// SHA-256 of a large file is several times faster than a portable one.
EVP_MD_CTX* NewContext(const EVP_MD* md) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context != nullptr && EVP_DigestInit_ex(context, md, nullptr) != 1) {
    EVP_MD_CTX_free(context);
    context = nullptr;
  }
  return context;
}

// The pointer is taken by reference so that clearing it here reaches the owning object, whose
// IsValid then turns false.
void UpdateContext(EVP_MD_CTX*& context, const void* data, size_t length) {
  // An empty piece adds nothing to the hash, so data may be null when length is 0.
  if (context == nullptr || length == 0) return;
  if (EVP_DigestUpdate(context, data, length) != 1) {
    // A failed update would give a wrong value: none is given.
    EVP_MD_CTX_free(context);
    context = nullptr;
  }
}

bool FinalContext(EVP_MD_CTX*& context, uint8_t* out, unsigned int size) {
  if (context == nullptr) return false;
  unsigned int length = 0;
  bool ok = EVP_DigestFinal_ex(context, out, &length) == 1 && length == size;
  // Freed on failure too; the null left behind makes a second Final return false and the
  // destructor's free do nothing.
  EVP_MD_CTX_free(context);
  context = nullptr;
  return ok;
}

}  // namespace

struct Md5::Impl {
  EVP_MD_CTX* context = nullptr;
};

Md5::Md5() : m_impl(std::make_unique<Impl>()) {
  m_impl->context = NewContext(EVP_md5());
}

Md5::~Md5() {
  EVP_MD_CTX_free(m_impl->context);
}

bool Md5::IsValid() const {
  return m_impl->context != nullptr;
}

void Md5::Update(const void* data, size_t length) {
  UpdateContext(m_impl->context, data, length);
}

bool Md5::Final(uint8_t out[16]) {
  return FinalContext(m_impl->context, out, 16);
}

struct Sha256::Impl {
  EVP_MD_CTX* context = nullptr;
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {
  m_impl->context = NewContext(EVP_sha256());
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(m_impl->context);
}

bool Sha256::IsValid() const {
  return m_impl->context != nullptr;
}

void Sha256::Update(const void* data, size_t length) {
  UpdateContext(m_impl->context, data, length);
}

bool Sha256::Final(uint8_t out[32]) {
  return FinalContext(m_impl->context, out, 32);
}

bool Sha256Of(const void* data, size_t length, uint8_t out[32]) {
  unsigned int size = 0;
  return EVP_Digest(data, length, out, &size, EVP_sha256(), nullptr) == 1 && size == 32;
}

}  // namespace platform
