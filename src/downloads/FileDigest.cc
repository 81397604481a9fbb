/*
 * Computes hex digests of files and buffers. FileDigest and BufferDigest choose by size in the
 * same way: the whole content up to kDigestWholeFileLimit, above it the three ranges of
 * DigestSampleOffsets, fed into one MD5 in the order first, middle, last. The file form reads them
 * through HashRegion and the memory form takes them directly, so both must change together or
 * their results for the same bytes differ. FileSha256 is separate and reads from start to end.
 */
#include "downloads/FileDigest.h"

#include <vector>

#include "base/CBFile.h"
#include "platform/digest.h"

namespace {

// A whole sample (or a small file) in one read: with thousands of small
// files, 4096-byte reads were most of the system calls of a download.
constexpr uint64_t kPiece = 131072;

// Hashes [offset, offset + length): first up to the next piece boundary,
// then in whole pieces. Each piece is read whole; a read giving nothing
// fails.
bool HashRegion(CBFile& file, platform::Md5& md5, uint64_t offset, uint64_t length) {
  if (length == 0 || !file.Seek(offset)) return false;
  std::vector<uint8_t> buffer(kPiece);
  // The middle sample of a 500000-byte file starts at 184464, which is 53392 past a boundary: head
  // is 77680, and the other 53392 bytes follow as a second piece.
  uint64_t head = offset % kPiece == 0 ? 0 : kPiece - offset % kPiece;
  if (head > length) head = length;
  uint64_t remaining = length;
  // At most remaining, so the subtraction below cannot wrap, and at most kPiece, so it fits the
  // buffer.
  uint64_t piece = head != 0 ? head : (remaining < kPiece ? remaining : kPiece);
  while (remaining > 0) {
    uint32_t filled = 0;
    // A read may give less than asked; hashing waits until the piece is full.
    while (filled < piece) {
      uint32_t n = file.Read(buffer.data() + filled, static_cast<uint32_t>(piece - filled));
      if (n == kStreamError || n == 0) return false;
      filled += n;
    }
    md5.Update(buffer.data(), filled);
    remaining -= piece;
    piece = remaining < kPiece ? remaining : kPiece;
  }
  return true;
}

// The upper-case hex of the final value; empty when it cannot be had.
std::string Md5Hex(platform::Md5& md5) {
  uint8_t value[16];
  if (!md5.Final(value)) return {};
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (uint8_t byte : value) {
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

}  // namespace

std::string BufferDigest(const uint8_t* data, uint64_t size) {
  platform::Md5 md5;
  if (!md5.IsValid() || size == 0) return {};
  if (size <= kDigestWholeFileLimit) {
    md5.Update(data, size);
  } else {
    DigestSamples samples = DigestSampleOffsets(size);
    for (uint64_t at : {samples.first, samples.middle, samples.last})
      md5.Update(data + at, kDigestSampleLength);
  }
  return Md5Hex(md5);
}

// Needs a size of at least kDigestSampleLength, or the unsigned subtraction wraps. Above the
// whole-file limit the samples do not overlap: 393217 bytes give 0, 131072 and 262145, leaving out
// one byte.
DigestSamples DigestSampleOffsets(uint64_t size) {
  return {0, (size - kDigestSampleLength) / 2, size - kDigestSampleLength};
}

bool FileSha256(const std::string& path, std::string& hex, const std::function<bool()>& keepGoing) {
  CBFile file;
  if (!file.Create(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL)) {
    return false;
  }
  platform::Sha256 sha;
  if (!sha.IsValid()) return false;
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    // Asked before each read, the first included; an empty function means the hash runs to the
    // end.
    if (keepGoing && !keepGoing()) return false;
    uint32_t n = file.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
    if (n == kStreamError) return false;
    if (n == 0) break;
    sha.Update(buffer.data(), n);
  }
  uint8_t value[32];
  if (!sha.Final(value)) return false;
  static const char kHex[] = "0123456789abcdef";
  hex.clear();
  for (uint8_t byte : value) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return true;
}

int FileDigest(const std::string& path, std::string& digest, uint64_t& size) {
  CBFile file;
  if (!file.Create(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL)) {
    return kDigestCannotOpen;
  }
  size = file.GetSize();
  platform::Md5 md5;
  if (!md5.IsValid()) return kDigestNoProvider;
  if (size <= kDigestWholeFileLimit) {
    if (!HashRegion(file, md5, 0, size)) return kDigestWholeFailed;
  } else {
    DigestSamples samples = DigestSampleOffsets(size);
    if (!HashRegion(file, md5, samples.first, kDigestSampleLength)) return kDigestFirstSampleFailed;
    if (!HashRegion(file, md5, samples.middle, kDigestSampleLength))
      return kDigestMiddleSampleFailed;
    if (!HashRegion(file, md5, samples.last, kDigestSampleLength)) return kDigestLastSampleFailed;
  }
  std::string text = Md5Hex(md5);
  if (text.empty()) return kDigestNoValue;
  digest = text;
  return kDigestOk;
}

int ListedFileDigest(const std::string& path, std::string& digest, uint64_t& size) {
  size = 0;
  int result = FileDigest(path, digest, size);
  // The code alone could also mean a failed read of a small file, and size 0 alone a file that did
  // not open; only both together mean an empty one.
  if (result == kDigestWholeFailed && size == 0) {
    digest = kEmptyFileDigest;
    return kDigestOk;
  }
  return result;
}
