#include "downloads/BlockSignature.h"

#include <gtest/gtest.h>

#include "DownloadTestData.h"

namespace {

BlockSignature SignatureOf(const std::string& content) {
  TempDir dir;
  std::string bytes;
  EXPECT_TRUE(WriteFileBytes(dir / "f", content));
  EXPECT_TRUE(MakeBlockSignature(dir / "f", bytes));
  EXPECT_EQ(bytes.size(), SignatureFileSize(content.size()));
  BlockSignature signature;
  EXPECT_TRUE(ParseBlockSignature(bytes, content.size(), signature));
  return signature;
}

// The new file rebuilt from what FindBlocks placed out of `old`, with '?'
// where nothing was found; and the count of blocks found.
std::string Rebuild(const std::string& newer, const std::string& old, uint32_t& found) {
  BlockSignature signature = SignatureOf(newer);
  TempDir dir;
  EXPECT_TRUE(WriteFileBytes(dir / "old", old));
  std::string rebuilt(newer.size(), '?');
  std::vector<bool> have;
  found = 0;
  EXPECT_TRUE(FindBlocks(
      signature, dir / "old", have,
      [&](uint32_t block, const uint8_t* data) {
        rebuilt.replace(signature.BlockOffset(block), signature.BlockLength(block),
                        reinterpret_cast<const char*>(data), signature.BlockLength(block));
        ++found;
        return true;
      },
      [] { return true; }));
  return rebuilt;
}

TEST(BlockSignature, FormIsCheckedWhole) {
  for (uint64_t size :
       {uint64_t{1}, uint64_t{4095}, uint64_t{4096}, uint64_t{4097}, uint64_t{3 * kMiB + 5}}) {
    BlockSignature signature = SignatureOf(PatternBytes(size, 3));
    EXPECT_EQ(signature.BlockCount(), (size + 4095) / 4096) << size;
    EXPECT_EQ(signature.BlockLength(signature.BlockCount() - 1), (size - 1) % 4096 + 1) << size;
  }
  TempDir dir;
  std::string good;
  ASSERT_TRUE(WriteFileBytes(dir / "f", PatternBytes(10000, 4)));
  ASSERT_TRUE(MakeBlockSignature(dir / "f", good));
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t size;
  } cases[] = {
      {"another file's length", good, 10001},
      {"cut short", good.substr(0, good.size() - 1), 10000},
      {"a byte too many", good + "x", 10000},
      {"header only", good.substr(0, kSignatureHeaderSize), 10000},
      {"empty", "", 10000},
      {"other magic", "X" + good.substr(1), 10000},
      {"other version", good.substr(0, 8) + '\x02' + good.substr(9), 10000},
      {"block size not a power of two", good.substr(0, 12) + '\x01' + good.substr(13), 10000},
  };
  BlockSignature out;
  for (const Case& c : cases) EXPECT_FALSE(ParseBlockSignature(c.bytes, c.size, out)) << c.what;
  EXPECT_TRUE(ParseBlockSignature(good, 10000, out));
  // At most 0.5% of the file it describes.
  EXPECT_LE(SignatureFileSize(256 * kMiB) * 200, 256 * kMiB);
}

TEST(BlockSignature, BlocksAreFoundAtAnyOffset) {
  std::string old = PatternBytes(300 * 4096 + 123, 5);
  // One byte in front, one block's worth changed in the middle, a run of
  // zero blocks (equal blocks), and the short last block moved along.
  std::string newer = "X" + old;
  newer.replace(100 * 4096 + 7, 4096, PatternBytes(4096, 6));
  newer.insert(200 * 4096, std::string(5 * 4096, '\0'));
  uint32_t found = 0;
  std::string rebuilt = Rebuild(newer, old, found);
  size_t missing = 0;
  for (size_t i = 0; i < newer.size(); i += 4096) {
    size_t n = std::min<size_t>(4096, newer.size() - i);
    if (rebuilt.compare(i, n, std::string(n, '?')) == 0) {
      ++missing;
      continue;
    }
    EXPECT_EQ(rebuilt.compare(i, n, newer, i, n), 0) << "block at " << i;
  }
  // The changed bytes touch two blocks, the zeros six (five whole and the
  // one they split), the front byte one: nine at most.
  EXPECT_LE(missing, 9u);
  EXPECT_GE(found, (newer.size() + 4095) / 4096 - 9);

  // Nothing in common, or no old copy at all: nothing found.
  EXPECT_EQ(Rebuild(PatternBytes(50000, 7), PatternBytes(50000, 8), found),
            std::string(50000, '?'));
  std::vector<bool> have;
  BlockSignature signature = SignatureOf("abc");
  EXPECT_FALSE(FindBlocks(
      signature, "/nonexistent/old", have, [](uint32_t, const uint8_t*) { return true; },
      [] { return true; }));
}

}  // namespace
