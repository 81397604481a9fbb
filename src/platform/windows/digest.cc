#include "platform/digest.h"

#include <windows.h>

#include <bcrypt.h>

namespace platform {

namespace {

// The algorithm providers are opened once for the process; hash objects made
// from them may be used on any thread.
BCRYPT_ALG_HANDLE Provider(const wchar_t* algorithm) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0) != 0) return nullptr;
  return provider;
}

BCRYPT_ALG_HANDLE Md5Provider() {
  static BCRYPT_ALG_HANDLE provider = Provider(BCRYPT_MD5_ALGORITHM);
  return provider;
}

BCRYPT_ALG_HANDLE Sha256Provider() {
  static BCRYPT_ALG_HANDLE provider = Provider(BCRYPT_SHA256_ALGORITHM);
  return provider;
}

struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  bool finished = false;

  explicit Hash(BCRYPT_ALG_HANDLE provider) {
    if (provider == nullptr ||
        BCryptCreateHash(provider, &handle, nullptr, 0, nullptr, 0, 0) != 0) {
      handle = nullptr;
    }
  }
  ~Hash() {
    if (handle != nullptr) BCryptDestroyHash(handle);
  }
  void Update(const void* data, size_t length) {
    if (handle == nullptr || finished) return;
    auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
    // The call takes a 32-bit length: huge buffers go in parts.
    while (length > 0) {
      ULONG piece = length > (1u << 30) ? (1u << 30) : static_cast<ULONG>(length);
      if (BCryptHashData(handle, bytes, piece, 0) != 0) {
        finished = true;  // a broken hash gives no value
        BCryptDestroyHash(handle);
        handle = nullptr;
        return;
      }
      bytes += piece;
      length -= piece;
    }
  }
  bool Final(uint8_t* out, ULONG size) {
    if (handle == nullptr || finished) return false;
    finished = true;
    return BCryptFinishHash(handle, out, size, 0) == 0;
  }
};

}  // namespace

struct Md5::Impl : Hash {
  Impl() : Hash(Md5Provider()) {}
};

Md5::Md5() : m_impl(std::make_unique<Impl>()) {}
Md5::~Md5() = default;
bool Md5::IsValid() const {
  return m_impl->handle != nullptr;
}
void Md5::Update(const void* data, size_t length) {
  m_impl->Update(data, length);
}
bool Md5::Final(uint8_t out[16]) {
  return m_impl->Final(out, 16);
}

struct Sha256::Impl : Hash {
  Impl() : Hash(Sha256Provider()) {}
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {}
Sha256::~Sha256() = default;
bool Sha256::IsValid() const {
  return m_impl->handle != nullptr;
}
void Sha256::Update(const void* data, size_t length) {
  m_impl->Update(data, length);
}
bool Sha256::Final(uint8_t out[32]) {
  return m_impl->Final(out, 32);
}

bool Sha256Of(const void* data, size_t length, uint8_t out[32]) {
  Sha256 hash;
  if (!hash.IsValid()) return false;
  hash.Update(data, length);
  return hash.Final(out);
}

}  // namespace platform
