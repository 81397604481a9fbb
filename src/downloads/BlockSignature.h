#pragma once
// The block signature of a published file: what a launcher holding an older
// copy needs to find, at any offset of that copy, the 4 KiB blocks of the
// new file it already has, so that only the others are fetched. The file
// ("<name>.vxsig", written by vantexor-publish beside the file) is
//
//   offset 0   8 bytes  magic "VXBLKSIG"
//          8   u32      format version, 1
//         12   u32      block size B (4096)
//         16   u64      length of the file it describes
//         24   u32      weak hash bytes per block (4)
//         28   u32      strong hash bytes per block (6)
//         32   per block, in file order: the weak hash (u32) and the first
//              6 bytes of the block's SHA-256
//
// all numbers little-endian. The last block may be shorter than B; its
// hashes cover its real length. The weak hash is a polynomial rolling hash
// (WeakHash) so that it can be moved along the old copy one byte at a time.
// Stateless functions; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint32_t kSignatureBlockSize = 4096;
inline constexpr uint32_t kSignatureHeaderSize = 32;
inline constexpr uint32_t kSignatureEntrySize = 10;
// How a signature file is named: the published file's name and this.
inline constexpr const char* kSignatureExtension = ".vxsig";

struct BlockSignature {
  uint64_t fileSize = 0;
  uint32_t blockSize = kSignatureBlockSize;
  std::vector<uint32_t> weak;
  std::vector<uint64_t> strong;

  uint32_t BlockCount() const { return static_cast<uint32_t>(weak.size()); }
  uint64_t BlockOffset(uint32_t block) const { return uint64_t{block} * blockSize; }
  uint32_t BlockLength(uint32_t block) const;
};

// The exact size of the signature of a file of `fileSize` bytes.
uint64_t SignatureFileSize(uint64_t fileSize);

// The weak hash of `length` bytes: sum of data[i] * K^(length-1-i) mod 2^32.
uint32_t WeakHash(const uint8_t* data, size_t length);
// The strong hash: the first 6 bytes of the SHA-256, read little-endian.
// A false match costs only a failed verification of the whole file; six
// bytes keep the signature at 0.25% of its file.
uint64_t StrongHash(const uint8_t* data, size_t length);

// The signature of the file at `path` in its file form; false when the file
// cannot be read whole.
bool MakeBlockSignature(const std::string& path, std::string& bytes);
// The same for content of `size` bytes read through `read` (offset,
// length, destination; false when it cannot be read).
using ContentReader = std::function<bool(uint64_t offset, uint32_t length, uint8_t* out)>;
bool MakeBlockSignature(uint64_t size, const ContentReader& read, std::string& bytes);
std::string EncodeBlockSignature(const BlockSignature& signature);
// Reads a signature in file form; false unless it is well formed, of this
// format and describes a file of `expectedSize` bytes.
bool ParseBlockSignature(const std::string& bytes, uint64_t expectedSize, BlockSignature& out);

// Looks for the blocks of `signature` not yet in `have` in the file at
// `oldPath`, at any offset. Each block found is set in `have` and handed to
// `place` with its bytes (valid during the call; false from `place` ends
// the search as failed). Stops (false) when `keepGoing` says so. Reads the
// old file in pieces: memory stays a few MiB whatever its size.
bool FindBlocks(const BlockSignature& signature, const std::string& oldPath,
                std::vector<bool>& have,
                const std::function<bool(uint32_t block, const uint8_t* data)>& place,
                const std::function<bool()>& keepGoing);
