/*
 * Pins down the portal digest: the MD5 of a whole file up to a size limit, and above it the MD5 of
 * three samples joined in file order. The tests write files into a temporary folder, digest them
 * through FileDigest and compare the result with Md5Hex over the same bytes held in memory. They
 * also fix the result codes for empty and missing files, and which outputs those leave as they
 * were.
 */
#include "downloads/FileDigest.h"

#include <gtest/gtest.h>

#include "base/CBFile.h"
#include "platform/digest.h"
#include "support/TempDir.h"

namespace {

// Works out the expected text from plain MD5, independent of how FileDigest picks its bytes.
// Digests are compared as exact text, so case and nibble order matter: byte 0x90 becomes "90",
// high nibble first.
std::string Md5Hex(const std::string& bytes) {
  platform::Md5 md5;
  md5.Update(bytes.data(), bytes.size());
  uint8_t value[16];
  md5.Final(value);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : value) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

TEST(FileDigest, AbcGivesTheRfcValue) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "abc", "abc"));
  std::string digest;
  uint64_t size = 99;
  ASSERT_EQ(FileDigest(dir / "abc", digest, size), kDigestOk);
  EXPECT_EQ(digest, "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(size, 3u);
}

TEST(FileDigest, EmptyFileGivesCode2WithSizeAndKeepsDigest) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "empty", ""));
  std::string digest = "previous";
  // Starts at a value the file can't have, so the check for 0 proves that the size was written
  // even though the call reports a failure.
  uint64_t size = 99;
  EXPECT_EQ(FileDigest(dir / "empty", digest, size), kDigestWholeFailed);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(digest, "previous");
}

TEST(FileDigest, MissingFileGivesCode8) {
  std::string digest;
  uint64_t size = 7;
  EXPECT_EQ(FileDigest("/nonexistent/file", digest, size), kDigestCannotOpen);
  EXPECT_EQ(size, 7u);
}

TEST(FileDigest, WholeUpToTheLimitSampledAbove) {
  TempDir dir;
  // 393216 is three samples of 131072 bytes, the largest size digested whole. With one byte more,
  // the first two samples cover 0 to 262143 and the last starts at 262145, so only byte 262144 is
  // left out.
  struct Case {
    uint64_t size;
    bool whole;
  } cases[] = {{1, true}, {4097, true}, {393216, true}, {393217, false}, {1000003, false}};
  for (const Case& c : cases) {
    std::string bytes = PatternBytes(c.size, static_cast<uint32_t>(c.size));
    std::string path = dir / ("f" + std::to_string(c.size));
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    std::string expected;
    if (c.whole) {
      expected = Md5Hex(bytes);
    } else {
      DigestSamples s = DigestSampleOffsets(c.size);
      expected = Md5Hex(bytes.substr(s.first, kDigestSampleLength) +
                        bytes.substr(s.middle, kDigestSampleLength) +
                        bytes.substr(s.last, kDigestSampleLength));
    }
    std::string digest;
    uint64_t size = 0;
    ASSERT_EQ(FileDigest(path, digest, size), kDigestOk) << c.size;
    EXPECT_EQ(digest, expected) << c.size;
    EXPECT_EQ(size, c.size);
    // The same bytes in memory, as the writer digests a file of one run.
    EXPECT_EQ(BufferDigest(reinterpret_cast<const uint8_t*>(bytes.data()), c.size), expected);
  }
}

TEST(FileDigest, SampleOffsets) {
  // The middle sample is centred, 393217 / 2 - 65536 = 131072, and the last ends with the file,
  // 393217 - 131072 = 262145.
  DigestSamples s = DigestSampleOffsets(393217);
  EXPECT_EQ(s.first, 0u);
  EXPECT_EQ(s.middle, 131072u);
  EXPECT_EQ(s.last, 262145u);
  s = DigestSampleOffsets(1ull << 30);
  EXPECT_EQ(s.middle, 536805376u);
  EXPECT_EQ(s.last, 1073610752u);
}

TEST(FileDigest, ChangeOutsideTheSamplesKeepsTheDigest) {
  TempDir dir;
  std::string bytes = PatternBytes(2000000);
  ASSERT_TRUE(WriteFileBytes(dir / "a", bytes));
  bytes[300000] ^= 1;  // between the first and the middle sample
  ASSERT_TRUE(WriteFileBytes(dir / "b", bytes));
  std::string a, b;
  uint64_t size;
  ASSERT_EQ(FileDigest(dir / "a", a, size), kDigestOk);
  ASSERT_EQ(FileDigest(dir / "b", b, size), kDigestOk);
  EXPECT_EQ(a, b);
}

TEST(FileDigest, FilesOf4GiBAndMoreAreSampledAtTheirTrueOffsets) {
  TempDir dir;
  // Cut to 32 bits this size would be 12345, which is digested whole, so a truncated size can't
  // pass.
  const uint64_t size = (4ull << 30) + 12345;
  std::string first = PatternBytes(kDigestSampleLength, 1);
  std::string middle = PatternBytes(kDigestSampleLength, 2);
  std::string last = PatternBytes(kDigestSampleLength, 3);
  DigestSamples s = DigestSampleOffsets(size);
  {
    CBFile file;  // sparse: only the samples hold data
    ASSERT_TRUE(file.Create(dir / "big", GENERIC_WRITE, 0, CREATE_NEW, 0));
    ASSERT_TRUE(file.WriteAt(s.first, first.data(), kDigestSampleLength));
    ASSERT_TRUE(file.WriteAt(s.middle, middle.data(), kDigestSampleLength));
    ASSERT_TRUE(file.WriteAt(s.last, last.data(), kDigestSampleLength));
  }
  std::string digest;
  uint64_t got = 0;
  ASSERT_EQ(FileDigest(dir / "big", digest, got), kDigestOk);
  EXPECT_EQ(got, size);
  EXPECT_EQ(digest, Md5Hex(first + middle + last));
}

}  // namespace
