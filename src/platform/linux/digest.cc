#include "platform/digest.h"

#include <glib.h>

namespace platform {

struct Md5::Impl {
  GChecksum* checksum = nullptr;
};

Md5::Md5() : m_impl(std::make_unique<Impl>()) { m_impl->checksum = g_checksum_new(G_CHECKSUM_MD5); }

Md5::~Md5() {
  if (m_impl->checksum != nullptr) g_checksum_free(m_impl->checksum);
}

bool Md5::IsValid() const { return m_impl->checksum != nullptr; }

void Md5::Update(const void* data, size_t length) {
  if (m_impl->checksum == nullptr) return;
  const auto* bytes = static_cast<const guchar*>(data);
  // g_checksum_update takes a signed length: feed huge buffers in parts.
  while (length > 0) {
    size_t piece = length > (1u << 30) ? (1u << 30) : length;
    g_checksum_update(m_impl->checksum, bytes, static_cast<gssize>(piece));
    bytes += piece;
    length -= piece;
  }
}

bool Md5::Final(uint8_t out[16]) {
  if (m_impl->checksum == nullptr) return false;
  gsize length = 16;
  g_checksum_get_digest(m_impl->checksum, out, &length);
  return length == 16;
}

}  // namespace platform
