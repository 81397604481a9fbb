// Positioned reads and writes, as the downloads use them: several spans of
// one file written at their offsets, in any order, and read back, while the
// handle's own position stays where sequential transfers left it.

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/system_error.h"
#include "support/TempDir.h"

namespace {

class PositionedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_file = platform::OpenFile(m_dir / "data.bin", true, true, platform::Disposition::kCreateNew);
    ASSERT_NE(m_file, platform::kInvalidFile);
  }
  void TearDown() override { platform::CloseFile(m_file); }

  std::string ReadAt(size_t length, uint64_t offset) {
    std::string out(length, '\0');
    int64_t n = platform::ReadFileAt(m_file, out.data(), length, offset);
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return n < 0 ? "(failed)" : out;
  }

  TempDir m_dir;
  platform::FileHandle m_file = platform::kInvalidFile;
};

TEST_F(PositionedFile, SpansLandAtTheirOffsetsAndAGapReadsAsZeros) {
  // The later span first: the file grows to its end, the gap is zeros.
  ASSERT_EQ(platform::WriteFileAt(m_file, "tail", 4, 12), 4);
  ASSERT_EQ(platform::WriteFileAt(m_file, "head", 4, 0), 4);
  EXPECT_EQ(platform::FileSize(m_file), 16);
  EXPECT_EQ(ReadAt(16, 0), std::string("head") + std::string(8, '\0') + "tail");
  // At the end, and past it: a short count, then nothing, not a failure.
  EXPECT_EQ(ReadAt(10, 12), "tail");
  EXPECT_EQ(ReadAt(10, 16), "");
  EXPECT_EQ(ReadAt(10, uint64_t{1} << 40), "");
}

TEST_F(PositionedFile, LeavesTheSequentialPositionWhereItWas) {
  ASSERT_EQ(platform::WriteFile(m_file, "abc", 3), 3);
  ASSERT_EQ(platform::WriteFileAt(m_file, "XYZ", 3, 100), 3);
  EXPECT_EQ(ReadAt(3, 100), "XYZ");
  EXPECT_EQ(platform::FilePosition(m_file), 3);
  ASSERT_EQ(platform::WriteFile(m_file, "def", 3), 3);
  EXPECT_EQ(ReadAt(6, 0), "abcdef");
}

TEST_F(PositionedFile, GatheredSpansFollowOneAnother) {
  const std::string big(70000, 'b');
  platform::FileSpan spans[] = {{"one", 3}, {big.data(), big.size()}, {"three", 5}};
  ASSERT_EQ(platform::WriteFileAtGathered(m_file, spans, 3, 5), 3 + 70000 + 5);
  EXPECT_EQ(ReadAt(8, 0), std::string(5, '\0') + "one");
  EXPECT_EQ(ReadAt(5, 5 + 3 + 70000), "three");
}

TEST(PositionedFileErrors, AWriteThroughAReadOnlyHandleFailsWithTheSystemsError) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "ro.bin", "keep"));
  platform::FileHandle file =
      platform::OpenFile(dir / "ro.bin", true, false, platform::Disposition::kOpenExisting);
  ASSERT_NE(file, platform::kInvalidFile);
  EXPECT_EQ(platform::WriteFileAt(file, "lost", 4, 0), -1);
  EXPECT_NE(platform::LastSystemError(), 0);
  char back[4];
  EXPECT_EQ(platform::ReadFileAt(file, back, 4, 0), 4);
  platform::CloseFile(file);
  EXPECT_EQ(ReadFileBytes(dir / "ro.bin"), "keep");
}

}  // namespace
