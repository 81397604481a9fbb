/*
 * Assembles ZIP archives in memory, field by field, so that a test can also state sizes, offsets
 * and checksums that do not match the content. BuildZip appends a local header and body per entry
 * to the archive while it collects the central directory in a second string, then joins the two
 * and adds the end records. ZipZeros prepares an entry of zero bytes whose compressed body and
 * checksum are ready made, which BuildZip takes as they are.
 */
#include "support/ZipFixture.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace {

// ZIP numbers are little-endian: 0x1234 becomes 34 12. Bits above the 16th are dropped.
void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

void Put64(std::string& out, uint64_t value) {
  Put32(out, static_cast<uint32_t>(value));
  Put32(out, static_cast<uint32_t>(value >> 32));
}

std::string RawDeflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits give a bare deflate stream, without the zlib header and checksum, as ZIP
  // entries hold it.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // deflateBound is the worst case, so a single Z_FINISH call can complete the stream; the string
  // is cut to the real length afterwards.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string BuildZip(const std::vector<ZipFixtureEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const ZipFixtureEntry& entry : entries) {
    // Taken before the local header is appended, as the directory entry must point at that header.
    const uint32_t offset = static_cast<uint32_t>(archive.size());
    const std::string body =
        entry.rawBody ? *entry.rawBody : (entry.method == 8 ? RawDeflate(entry.data) : entry.data);
    // The checksum covers the uncompressed data, not the body, unless the entry brings its own.
    const uint32_t crc = entry.crc.value_or(
        static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(entry.data.data()),
                                    static_cast<uInt>(entry.data.size()))));
    // The local header tells the truth about `data`; the directory may lie.
    const uint32_t size =
        entry.rawBody ? entry.statedSize.value_or(0) : static_cast<uint32_t>(entry.data.size());
    // Bit 0 marks encryption and bit 11 a UTF-8 name. The encryption bit is just a claim here: the
    // body is written unchanged.
    const uint16_t flags =
        static_cast<uint16_t>((entry.encrypted ? 1 : 0) | (entry.utf8Name ? 0x800 : 0));

    // The fields both headers share, from "version needed" to the
    // compressed size.
    auto common = [&](std::string& out) {
      Put16(out, 20);
      Put16(out, flags);
      Put16(out, entry.method);
      Put16(out, entry.dosTime);
      Put16(out, entry.dosDate);
      Put32(out, crc);
      Put32(out, static_cast<uint32_t>(body.size()));
    };
    Put32(archive, 0x04034b50);
    if (entry.zip64Local) {
      // Both sizes in the local header's Zip64 field, as writers of large
      // entries do.
      std::string head;
      common(head);
      // The shared fields end with the compressed size; all ones there send the reader to the
      // Zip64 field.
      head.replace(head.size() - 4, 4, "\xFF\xFF\xFF\xFF");
      archive += head;
      Put32(archive, 0xFFFFFFFFu);
      Put16(archive, static_cast<uint32_t>(entry.name.size()));
      // The extra field's 20 bytes: 2 for its id, 2 for its length and 16 for two 64-bit sizes,
      // uncompressed first.
      Put16(archive, 20);
      archive += entry.name;
      Put16(archive, 0x0001);
      Put16(archive, 16);
      Put64(archive, entry.zip64Size.value_or(size));
      Put64(archive, body.size());
    } else {
      common(archive);
      Put32(archive, size);
      Put16(archive, static_cast<uint32_t>(entry.name.size()));
      Put16(archive, 0);
      archive += entry.name;
    }
    archive += body;

    Put32(directory, 0x02014b50);
    Put16(directory, entry.unixMode != 0 ? (3 << 8) | 20 : 20);  // made by Unix or DOS
    common(directory);
    // All ones mean that the real size is in the Zip64 extra field below, which holds just that
    // one value: 2 + 2 + 8 = 12 bytes.
    Put32(directory, entry.zip64Size ? 0xFFFFFFFFu : entry.statedSize.value_or(size));
    Put16(directory, static_cast<uint32_t>(entry.name.size()));
    Put16(directory, entry.zip64Size ? 12 : 0);  // extra
    Put16(directory, 0);                         // comment
    Put16(directory, 0);                         // disk
    Put16(directory, 0);                         // internal attributes
    // The upper half carries the Unix mode: 0100755 (0x81ED) becomes 0x81ED0000, with the DOS
    // attributes in the low bits.
    Put32(directory, (entry.unixMode << 16) | entry.dosAttributes);
    Put32(directory, entry.statedOffset.value_or(offset));
    directory += entry.name;
    if (entry.zip64Size) {
      Put16(directory, 0x0001);
      Put16(directory, 8);
      Put32(directory, static_cast<uint32_t>(*entry.zip64Size));
      Put32(directory, static_cast<uint32_t>(*entry.zip64Size >> 32));
    }
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  // 65,535 entries and more are counted in the Zip64 end record, which the
  // classic one defers to.
  const bool zip64Count = entries.size() >= 0xFFFF;
  // 0xFFFF in the classic record is itself the sign to look in the Zip64 one, so exactly 65,535
  // entries already need it.
  if (zip64Count) {
    const uint64_t recordOffset = archive.size();
    Put32(archive, 0x06064b50);
    // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    Put64(archive, 44);
    Put16(archive, 45);
    Put16(archive, 45);
    Put32(archive, 0);
    Put32(archive, 0);
    Put64(archive, entries.size());
    Put64(archive, entries.size());
    Put64(archive, directory.size());
    Put64(archive, directoryOffset);
    Put32(archive, 0x07064b50);
    Put32(archive, 0);
    // The locator follows the Zip64 record and gives its start, so a reader going backwards from
    // the classic record can find it.
    Put64(archive, recordOffset);
    Put32(archive, 1);
  }
  const uint32_t count = zip64Count ? 0xFFFF : static_cast<uint32_t>(entries.size());
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, count);
  Put16(archive, count);
  Put32(archive, static_cast<uint32_t>(directory.size()));
  Put32(archive, directoryOffset);
  Put16(archive, 0);
  return archive;
}

// Compresses the zeros from one 1 MiB block through a 64 KiB output buffer, so memory grows with
// the compressed body and not with `size`.
ZipFixtureEntry ZipZeros(std::string name, uint64_t size) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  const std::string zeros(1 << 20, '\0');
  std::string body;
  std::string out(1 << 16, '\0');
  uLong crc = crc32(0L, Z_NULL, 0);
  // The checksum of a full block is computed once; the loop then combines it into the running one
  // without reading the block again.
  const uLong chunkCrc =
      crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  uint64_t left = size;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
    left -= chunk;
    // The last piece carries Z_FINISH. For 2.5 MiB the pieces are 1, 1 and 0.5 MiB; for size 0
    // there is one empty pass, which still ends the stream properly.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    crc = chunk == zeros.size()
              ? crc32_combine(crc, chunkCrc, static_cast<z_off_t>(chunk))
              : crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(chunk));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(chunk);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out.data());
      stream.avail_out = static_cast<uInt>(out.size());
      // A filled buffer may mean more output, so deflate is called again. If nothing was left it
      // answers Z_BUF_ERROR, which is harmless, hence the test for Z_STREAM_ERROR alone.
      if (deflate(&stream, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
      body.append(out.data(), out.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  ZipFixtureEntry entry = ZipFile(std::move(name), "");
  entry.rawBody = std::move(body);
  // Must be set, since BuildZip would otherwise compute it over the empty `data`.
  entry.crc = static_cast<uint32_t>(crc);
  // Keeps the low 32 bits: 5 GiB would read as 1 GiB. For such sizes the Zip64 values set next
  // take its place in both headers.
  entry.statedSize = static_cast<uint32_t>(size);
  if (size > 0xFFFFFFFFu) {
    entry.zip64Size = size;
    entry.zip64Local = true;
  }
  return entry;
}
