#pragma once
// MD5 (RFC 1321) and SHA-256 (FIPS 180-4) in pieces.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  bool IsValid() const;
  void Update(const void* data, size_t length);
  // Writes the 16-byte value; the object cannot be updated afterwards.
  bool Final(uint8_t out[16]);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  bool IsValid() const;
  void Update(const void* data, size_t length);
  // Writes the 32-byte value; the object cannot be updated afterwards.
  bool Final(uint8_t out[32]);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The SHA-256 of one piece in one call; false when it cannot be computed.
bool Sha256Of(const void* data, size_t length, uint8_t out[32]);

}  // namespace platform
