#include "downloads/BlockSignature.h"

#include <algorithm>
#include <cstring>

#include "base/CBFile.h"
#include "platform/digest.h"

namespace {

constexpr char kMagic[8] = {'V', 'X', 'B', 'L', 'K', 'S', 'I', 'G'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kWeakBytes = 4;
constexpr uint32_t kStrongBytes = 6;
constexpr uint32_t kMinBlockSize = 512;
constexpr uint32_t kMaxBlockSize = 1048576;
// The weak hash's multiplier: odd, so that every power of it is too.
constexpr uint32_t kWeakFactor = 0x01000193u;
constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
// The old copy is read this much at a time.
constexpr size_t kReadPiece = 1048576;

void Put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void PutBytes(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void Put64(std::string& out, uint64_t value) {
  PutBytes(out, value, 8);
}
uint64_t Get(const std::string& in, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return value;
}

uint64_t BlockCountOf(uint64_t fileSize, uint32_t blockSize) {
  return (fileSize + blockSize - 1) / blockSize;
}

uint32_t Power(uint32_t base, uint32_t exponent) {
  uint32_t result = 1;
  while (exponent != 0) {
    if ((exponent & 1) != 0) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return result;
}

// The blocks still wanted, grouped by equal hashes (a file of many equal
// blocks, zeros say, gives one group), in an open hash table of groups.
class BlockTable {
 public:
  BlockTable(const BlockSignature& signature, const std::vector<bool>& have, uint32_t fullBlocks)
      : m_sig(signature) {
    for (uint32_t i = 0; i < fullBlocks; ++i)
      if (!have[i]) m_order.push_back(i);
    std::sort(m_order.begin(), m_order.end(), [this](uint32_t a, uint32_t b) {
      if (m_sig.weak[a] != m_sig.weak[b]) return m_sig.weak[a] < m_sig.weak[b];
      if (m_sig.strong[a] != m_sig.strong[b]) return m_sig.strong[a] < m_sig.strong[b];
      return a < b;
    });
    for (uint32_t i = 0; i < m_order.size(); ++i) {
      if (i == 0 || m_sig.weak[m_order[i]] != m_sig.weak[m_order[i - 1]] ||
          m_sig.strong[m_order[i]] != m_sig.strong[m_order[i - 1]]) {
        m_groupStart.push_back(i);
      }
    }
    m_groupStart.push_back(static_cast<uint32_t>(m_order.size()));
    uint32_t groups = static_cast<uint32_t>(m_groupStart.size() - 1);
    m_bits = 4;
    while ((uint64_t{1} << m_bits) < uint64_t{groups} * 2) ++m_bits;
    m_heads.assign(size_t{1} << m_bits, kNoEntry);
    m_next.assign(groups, kNoEntry);
    for (uint32_t g = 0; g < groups; ++g) {
      uint32_t slot = Slot(m_sig.weak[m_order[m_groupStart[g]]]);
      m_next[g] = m_heads[slot];
      m_heads[slot] = g;
    }
  }

  bool Empty() const { return m_order.empty(); }

  // The group of blocks whose hashes are the window's, or kNoEntry; the
  // strong hash is computed only when a weak hash matches.
  uint32_t Find(uint32_t weak, const uint8_t* window, size_t length) const {
    bool strongKnown = false;
    uint64_t strong = 0;
    for (uint32_t g = m_heads[Slot(weak)]; g != kNoEntry; g = m_next[g]) {
      uint32_t block = m_order[m_groupStart[g]];
      if (m_sig.weak[block] != weak) continue;
      if (!strongKnown) {
        strong = StrongHash(window, length);
        strongKnown = true;
      }
      if (m_sig.strong[block] == strong) return g;
    }
    return kNoEntry;
  }

  const uint32_t* GroupBegin(uint32_t g) const { return m_order.data() + m_groupStart[g]; }
  const uint32_t* GroupEnd(uint32_t g) const { return m_order.data() + m_groupStart[g + 1]; }

 private:
  uint32_t Slot(uint32_t weak) const { return (weak * 0x9E3779B1u) >> (32 - m_bits); }

  const BlockSignature& m_sig;
  std::vector<uint32_t> m_order;       // wanted blocks, sorted by hashes
  std::vector<uint32_t> m_groupStart;  // into m_order, one past the last at the end
  std::vector<uint32_t> m_heads;
  std::vector<uint32_t> m_next;
  uint32_t m_bits = 4;
};

// Places every block of the group not yet held; false when `place` refused.
bool PlaceGroup(const BlockTable& table, uint32_t group, const uint8_t* data,
                std::vector<bool>& have,
                const std::function<bool(uint32_t, const uint8_t*)>& place) {
  for (const uint32_t* b = table.GroupBegin(group); b != table.GroupEnd(group); ++b) {
    if (have[*b]) continue;
    if (!place(*b, data)) return false;
    have[*b] = true;
  }
  return true;
}

}  // namespace

uint32_t BlockSignature::BlockLength(uint32_t block) const {
  uint64_t offset = BlockOffset(block);
  return static_cast<uint32_t>(std::min<uint64_t>(blockSize, fileSize - offset));
}

uint64_t SignatureFileSize(uint64_t fileSize) {
  return kSignatureHeaderSize + BlockCountOf(fileSize, kSignatureBlockSize) * kSignatureEntrySize;
}

uint32_t WeakHash(const uint8_t* data, size_t length) {
  // Four interleaved chains (bytes i, i+4, ... each stepping by K^4) and
  // then one, so that the multiplications do not wait on each other.
  constexpr uint32_t k2 = kWeakFactor * kWeakFactor, k3 = k2 * kWeakFactor, k4 = k2 * k2;
  uint32_t h0 = 0, h1 = 0, h2 = 0, h3 = 0;
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    h0 = h0 * k4 + data[i];
    h1 = h1 * k4 + data[i + 1];
    h2 = h2 * k4 + data[i + 2];
    h3 = h3 * k4 + data[i + 3];
  }
  uint32_t hash = h0 * k3 + h1 * k2 + h2 * kWeakFactor + h3;
  for (; i < length; ++i) hash = hash * kWeakFactor + data[i];
  return hash;
}

uint64_t StrongHash(const uint8_t* data, size_t length) {
  uint8_t value[32] = {};
  platform::Sha256Of(data, length, value);
  uint64_t strong = 0;
  for (int i = static_cast<int>(kStrongBytes) - 1; i >= 0; --i) strong = (strong << 8) | value[i];
  return strong;
}

std::string EncodeBlockSignature(const BlockSignature& signature) {
  std::string out(kMagic, sizeof kMagic);
  Put32(out, kVersion);
  Put32(out, signature.blockSize);
  Put64(out, signature.fileSize);
  Put32(out, kWeakBytes);
  Put32(out, kStrongBytes);
  out.reserve(out.size() + signature.weak.size() * kSignatureEntrySize);
  for (size_t i = 0; i < signature.weak.size(); ++i) {
    Put32(out, signature.weak[i]);
    PutBytes(out, signature.strong[i], kStrongBytes);
  }
  return out;
}

bool MakeBlockSignature(const std::string& path, std::string& bytes) {
  CBFile file;
  if (!file.Create(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL)) {
    return false;
  }
  return MakeBlockSignature(
      file.GetSize(),
      [&file](uint64_t offset, uint32_t length, uint8_t* out) {
        return file.ReadAt(offset, out, length);
      },
      bytes);
}

bool MakeBlockSignature(uint64_t size, const ContentReader& read, std::string& bytes) {
  BlockSignature signature;
  signature.fileSize = size;
  uint64_t blocks = BlockCountOf(signature.fileSize, signature.blockSize);
  signature.weak.reserve(blocks);
  signature.strong.reserve(blocks);
  std::vector<uint8_t> piece(kReadPiece);
  for (uint64_t offset = 0; offset < signature.fileSize;) {
    uint32_t length =
        static_cast<uint32_t>(std::min<uint64_t>(kReadPiece, signature.fileSize - offset));
    if (!read(offset, length, piece.data())) return false;
    for (uint32_t at = 0; at < length; at += signature.blockSize) {
      uint32_t n = std::min(signature.blockSize, length - at);
      signature.weak.push_back(WeakHash(piece.data() + at, n));
      signature.strong.push_back(StrongHash(piece.data() + at, n));
    }
    offset += length;
  }
  bytes = EncodeBlockSignature(signature);
  return true;
}

bool ParseBlockSignature(const std::string& bytes, uint64_t expectedSize, BlockSignature& out) {
  if (bytes.size() < kSignatureHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return false;
  uint32_t blockSize = static_cast<uint32_t>(Get(bytes, 12, 4));
  if (Get(bytes, 8, 4) != kVersion || Get(bytes, 16, 8) != expectedSize ||
      Get(bytes, 24, 4) != kWeakBytes || Get(bytes, 28, 4) != kStrongBytes ||
      blockSize < kMinBlockSize || blockSize > kMaxBlockSize ||
      (blockSize & (blockSize - 1)) != 0) {
    return false;
  }
  uint64_t blocks = BlockCountOf(expectedSize, blockSize);
  if ((bytes.size() - kSignatureHeaderSize) / kSignatureEntrySize != blocks ||
      (bytes.size() - kSignatureHeaderSize) % kSignatureEntrySize != 0) {
    return false;
  }
  out = BlockSignature{};
  out.fileSize = expectedSize;
  out.blockSize = blockSize;
  out.weak.resize(blocks);
  out.strong.resize(blocks);
  for (uint64_t i = 0; i < blocks; ++i) {
    size_t at = kSignatureHeaderSize + i * kSignatureEntrySize;
    out.weak[i] = static_cast<uint32_t>(Get(bytes, at, 4));
    out.strong[i] = Get(bytes, at + 4, kStrongBytes);
  }
  return true;
}

bool FindBlocks(const BlockSignature& signature, const std::string& oldPath,
                std::vector<bool>& have,
                const std::function<bool(uint32_t block, const uint8_t* data)>& place,
                const std::function<bool()>& keepGoing) {
  have.resize(signature.BlockCount(), false);
  if (signature.BlockCount() == 0) return true;
  CBFile file;
  if (!file.Create(oldPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                   FILE_ATTRIBUTE_NORMAL)) {
    return false;
  }
  const uint64_t oldSize = file.GetSize();
  const uint32_t B = signature.blockSize;
  const uint32_t last = signature.BlockCount() - 1;
  const bool lastShort = signature.BlockLength(last) < B;
  BlockTable table(signature, have, lastShort ? last : last + 1);

  std::vector<uint8_t> buffer(kReadPiece + B);
  uint64_t base = 0;  // the old file's offset of buffer[0]
  size_t length = 0;  // bytes held
  size_t p = 0;       // the window's start in the buffer
  // Keeps the window and fills the buffer behind it; false on a read error.
  auto refill = [&]() {
    std::memmove(buffer.data(), buffer.data() + p, length - p);
    base += p;
    length -= p;
    p = 0;
    uint64_t left = oldSize - base - length;
    size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size() - length, left));
    if (n == 0) return true;
    if (!file.ReadAt(base + length, buffer.data() + length, static_cast<uint32_t>(n))) return false;
    length += n;
    return true;
  };

  const uint32_t outFactor = Power(kWeakFactor, B);
  bool fresh = true;
  uint32_t weak = 0;
  while (!table.Empty()) {
    if (p + B > length) {
      if (!keepGoing()) return false;
      if (!refill()) return false;
      if (length < B) break;
      fresh = true;
    }
    if (fresh) {
      weak = WeakHash(buffer.data() + p, B);
      fresh = false;
    }
    uint32_t group = table.Find(weak, buffer.data() + p, B);
    if (group != kNoEntry) {
      if (!PlaceGroup(table, group, buffer.data() + p, have, place)) return false;
      p += B;
      fresh = true;
      continue;
    }
    if (p + B >= length) {
      if (base + length >= oldSize) break;  // the window is at the end
      if (!refill()) return false;
    }
    weak = weak * kWeakFactor - buffer[p] * outFactor + buffer[p + B];
    ++p;
  }

  // A short last block: where it was in the old copy, or at its end.
  if (lastShort && !have[last]) {
    uint32_t n = signature.BlockLength(last);
    std::vector<uint8_t> tail(n);
    for (uint64_t at : {signature.BlockOffset(last), oldSize - std::min<uint64_t>(oldSize, n)}) {
      if (at + n > oldSize || !file.ReadAt(at, tail.data(), n)) continue;
      if (WeakHash(tail.data(), n) == signature.weak[last] &&
          StrongHash(tail.data(), n) == signature.strong[last]) {
        if (!place(last, tail.data())) return false;
        have[last] = true;
        break;
      }
    }
  }
  return true;
}
