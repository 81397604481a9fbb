#pragma once
// The portal's file digest: MD5 of the whole file up to 393216 bytes, and of
// three 128 KiB samples (start, middle, end) above that, as 32 upper-case hex
// digits. Callers compare digests without regard to case. Any thread.

#include <cstdint>
#include <functional>
#include <string>

inline constexpr uint64_t kDigestSampleLength = 131072;
inline constexpr uint64_t kDigestWholeFileLimit = 3 * kDigestSampleLength;
// The MD5 of no bytes: the digest a file of length 0 is listed with, which
// FileDigest does not give (it refuses a region of length 0).
inline constexpr char kEmptyFileDigest[] = "D41D8CD98F00B204E9800998ECF8427E";

// Result codes.
enum : int {
  kDigestOk = 0,
  kDigestNoProvider = 1,
  kDigestWholeFailed = 2,
  kDigestFirstSampleFailed = 3,
  kDigestMiddleSampleFailed = 4,
  kDigestLastSampleFailed = 5,
  kDigestNoValue = 6,
  kDigestNoRoom = 7,
  kDigestCannotOpen = 8,
};

// `digest` is set only on success; `size` as soon as the file is open.
// Offsets are 64-bit, so files of 4 GiB and more are sampled where they
// really are.
int FileDigest(const std::string& path, std::string& digest, uint64_t& size);

// As FileDigest, but a file of no bytes gives kEmptyFileDigest: for checking
// a file on disk against the digest a document lists it with, where a file
// of length 0 is as right as any other.
int ListedFileDigest(const std::string& path, std::string& digest, uint64_t& size);

// The digest of a whole file held in memory, `size` bytes at `data` (at
// least 1): what FileDigest would give for it on disk. Empty when no MD5
// provider is there.
std::string BufferDigest(const uint8_t* data, uint64_t size);

// The three sample offsets for a file above the whole-file limit.
struct DigestSamples {
  uint64_t first;
  uint64_t middle;
  uint64_t last;
};
DigestSamples DigestSampleOffsets(uint64_t size);

// The SHA-256 of the whole file as 64 lower-case hex digits, for the game
// information's optional "sha256". Reads the file in large pieces and gives
// up (false) when `keepGoing` says so between them; false too when the file
// cannot be read.
bool FileSha256(const std::string& path, std::string& hex, const std::function<bool()>& keepGoing);
