/*
 * Computes MD5 and SHA-256 digests of data fed in pieces, on top of GLib's GChecksum. Each object
 * holds one checksum from constructor to destructor, and both classes pass it to the same two
 * helpers. All data must go in before Final, because GLib closes a checksum once its digest is
 * read.
 */
#include "platform/digest.h"

#include <glib.h>

namespace platform {

namespace {

void UpdateChecksum(GChecksum* checksum, const void* data, size_t length) {
  if (checksum == nullptr) return;
  const auto* bytes = static_cast<const guchar*>(data);
  // g_checksum_update takes a signed length: feed huge buffers in parts.
  while (length > 0) {
    // At most 1 GiB a turn, so 2.5 GiB goes in as 1, 1 and 0.5. A length cast to a negative number
    // would make GLib read up to a null byte instead.
    size_t piece = length > (1u << 30) ? (1u << 30) : length;
    g_checksum_update(checksum, bytes, static_cast<gssize>(piece));
    bytes += piece;
    length -= piece;
  }
}

bool FinalChecksum(GChecksum* checksum, uint8_t* out, gsize size) {
  if (checksum == nullptr) return false;
  // Goes in as the room in out, comes back as the bytes written.
  gsize length = size;
  g_checksum_get_digest(checksum, out, &length);
  return length == size;
}

}  // namespace

struct Md5::Impl {
  GChecksum* checksum = nullptr;
};

Md5::Md5() : m_impl(std::make_unique<Impl>()) {
  m_impl->checksum = g_checksum_new(G_CHECKSUM_MD5);
}

Md5::~Md5() {
  if (m_impl->checksum != nullptr) g_checksum_free(m_impl->checksum);
}

bool Md5::IsValid() const {
  return m_impl->checksum != nullptr;
}

void Md5::Update(const void* data, size_t length) {
  UpdateChecksum(m_impl->checksum, data, length);
}

bool Md5::Final(uint8_t out[16]) {
  return FinalChecksum(m_impl->checksum, out, 16);
}

struct Sha256::Impl {
  GChecksum* checksum = nullptr;
};

Sha256::Sha256() : m_impl(std::make_unique<Impl>()) {
  m_impl->checksum = g_checksum_new(G_CHECKSUM_SHA256);
}

Sha256::~Sha256() {
  if (m_impl->checksum != nullptr) g_checksum_free(m_impl->checksum);
}

bool Sha256::IsValid() const {
  return m_impl->checksum != nullptr;
}

void Sha256::Update(const void* data, size_t length) {
  UpdateChecksum(m_impl->checksum, data, length);
}

bool Sha256::Final(uint8_t out[32]) {
  return FinalChecksum(m_impl->checksum, out, 32);
}

}  // namespace platform
