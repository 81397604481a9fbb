/*
 * Builds the archive in two strings that grow together: Add appends an entry's header and data to
 * one and its directory record to the other, and Finish joins them and adds the end record.
 * Numbers are written byte by byte in little-endian order, whatever the host's own order.
 */
#include "ZipWriter.h"

#include <zlib.h>

namespace {

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Negative window bits give a bare deflate stream without zlib's header and checksum, as ZIP
// wants. The output is sized by deflateBound, so a single call with Z_FINISH can complete, and is
// then cut to the bytes produced.
std::string RawDeflate(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// 2026-01-01 12:00:00 in the archive's DOS form.
constexpr uint32_t kDosTime = (12u << 11);
// Years count from 1980 above bit 9, the month sits at bit 5 and the day below it: 46, 1 and 1
// give 0x5C21.
constexpr uint32_t kDosDate = ((2026u - 1980u) << 9) | (1u << 5) | 1u;

}  // namespace

void ZipWriter::Add(const std::string& name, const std::string& data, bool deflate, uint32_t mode) {
  bool folder = !name.empty() && name.back() == '/';
  // Taken over the data before compression, as a reader checks it after unpacking.
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  std::string stored = deflate ? RawDeflate(data) : data;
  uint16_t method = deflate ? 8 : 0;
  // Must be read before the header is appended: the directory record points back to where this
  // entry starts.
  uint32_t offset = static_cast<uint32_t>(m_local.size());

  Put32(m_local, 0x04034B50);
  Put16(m_local, 20);
  Put16(m_local, 0);
  Put16(m_local, method);
  Put16(m_local, kDosTime);
  Put16(m_local, kDosDate);
  Put32(m_local, crc);
  Put32(m_local, static_cast<uint32_t>(stored.size()));
  Put32(m_local, static_cast<uint32_t>(data.size()));
  Put16(m_local, static_cast<uint32_t>(name.size()));
  Put16(m_local, 0);
  m_local += name;
  m_local += stored;

  // A folder always gets 0755 and ignores mode. The Unix mode fills the upper 16 bits of the
  // attributes and 0x10 is the DOS folder flag, so a folder's value is 0x41ED0010.
  uint32_t unixMode = (folder ? 0040000u | 0755u : 0100000u | mode);
  Put32(m_central, 0x02014B50);
  Put16(m_central, 0x031E);  // made on Unix, version 3.0
  Put16(m_central, 20);
  Put16(m_central, 0);
  Put16(m_central, method);
  Put16(m_central, kDosTime);
  Put16(m_central, kDosDate);
  Put32(m_central, crc);
  Put32(m_central, static_cast<uint32_t>(stored.size()));
  Put32(m_central, static_cast<uint32_t>(data.size()));
  Put16(m_central, static_cast<uint32_t>(name.size()));
  Put16(m_central, 0);
  Put16(m_central, 0);
  Put16(m_central, 0);
  Put16(m_central, 0);
  Put32(m_central, (unixMode << 16) | (folder ? 0x10u : 0u));
  Put32(m_central, offset);
  m_central += name;
  ++m_count;
}

// The directory follows the local part directly, so its offset is m_local's size. The members are
// left unchanged.
std::string ZipWriter::Finish() {
  std::string out = m_local + m_central;
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, m_count);
  Put16(out, m_count);
  Put32(out, static_cast<uint32_t>(m_central.size()));
  Put32(out, static_cast<uint32_t>(m_local.size()));
  Put16(out, 0);
  return out;
}
