/*
 * Feeds zero rows through zlib into a single IDAT chunk and frames it with the signature, IHDR and
 * IEND. Besides the compressed data only one row and a 64 KiB buffer are held, so memory does not
 * grow with the raw pixel count.
 */
#include "support/PngFixture.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace {

void Put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts the data alone, but the CRC covers type and data, so the empty IEND still has
// a CRC over its four letters.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  out += body;
  Put32(out, static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                                         static_cast<uInt>(body.size()))));
}

}  // namespace

std::string BlackPng(uint32_t width, uint32_t height) {
  std::string header;
  Put32(header, width);
  Put32(header, height);
  // The explicit length keeps the zero bytes, which would otherwise end the string.
  header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace

  z_stream stream{};
  // Runs of zeros only: run-length matching compresses them as well as any.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS, 8, Z_RLE) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Each row: filter byte 0, then `width` zero pixels.
  const std::vector<Bytef> row(static_cast<size_t>(width) + 1, 0);
  std::string data;
  std::vector<Bytef> buffer(65536);
  // The extra pass at y == height supplies no input and only finishes the stream.
  for (uint32_t y = 0; y <= height; ++y) {
    bool last = y == height;
    stream.next_in = const_cast<Bytef*>(row.data());
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int result;
    // A full output buffer may mean that more is waiting, so deflate is called again.
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate");
      data.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - stream.avail_out);
    } while (last ? result != Z_STREAM_END : stream.avail_out == 0);
  }
  deflateEnd(&stream);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", data);
  PutChunk(png, "IEND", "");
  return png;
}
