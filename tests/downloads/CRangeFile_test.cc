/*
 * Checks how CRangeFile counts and recovers when a disk write fails. Data is written in runs of
 * kRunSize; once a run fails, further writes and flushes must fail too until SetRange starts a new
 * range, and TakeWritten must report only bytes that reached the file.
 */
#include "downloads/CRangeFile.h"

#include <gtest/gtest.h>

#include <string>

#include "support/FailingWrite.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t kRun = CRangeFile::kRunSize;

struct RangeFileFixture {
  TempDir dir;
  std::string path = dir / "data";
  std::string content = PatternBytes(3 * kRun, 7);
  CRangeFile file;

  RangeFileFixture() {
    EXPECT_TRUE(WriteFileBytes(path, std::string(content.size(), '\0')));
    EXPECT_TRUE(file.Create(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(file.SetRange(0, content.size()));
  }
  // `offset` only picks the bytes from `content`; the file keeps its own position, so calls must
  // follow one another without gaps.
  uint32_t Write(uint64_t offset, uint32_t length) {
    return file.Write(content.data() + offset, length);
  }
  // A fresh range from `first` writes the rest, and the file is whole.
  void ExpectResumesAt(uint32_t first) {
    // The second argument is the end of the range, not its length: from kRun, 2 * kRun bytes
    // remain.
    ASSERT_TRUE(file.SetRange(first, content.size()));
    EXPECT_EQ(Write(first, 3 * kRun - first), 3 * kRun - first);
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(file.TakeWritten(), 3 * kRun - first);
    file.Close();
    EXPECT_TRUE(ReadFileBytes(path) == content);
  }
};

TEST(CRangeFile, RunThatFailsIsNotCountedAndNothingAfterItIsWritten) {
  RangeFileFixture f;
  EXPECT_EQ(f.Write(0, kRun), kRun);
  EXPECT_EQ(f.file.TakeWritten(), kRun);
  {
    FailingWrite full(kRun + 10);
    EXPECT_EQ(f.Write(kRun, kRun), kStreamError);
    ASSERT_EQ(full.Hits(), 1);
  }
  // The disk has room again, but the next run would land where the lost
  // one belonged.
  EXPECT_EQ(f.Write(2 * kRun, kRun), kStreamError);
  EXPECT_EQ(f.Write(2 * kRun, 100), kStreamError);
  EXPECT_FALSE(f.file.Flush());
  EXPECT_EQ(f.file.TakeWritten(), 0u);
  f.ExpectResumesAt(kRun);
}

TEST(CRangeFile, GatheredRunThatFailsInFlushIsNotCounted) {
  RangeFileFixture f;
  // All bytes are accepted, but the last 5000 are only gathered until Flush, so resuming starts at
  // kRun.
  EXPECT_EQ(f.Write(0, kRun + 5000), kRun + 5000);
  {
    FailingWrite full(kRun + 10);
    EXPECT_FALSE(f.file.Flush());
    ASSERT_EQ(full.Hits(), 1);
  }
  EXPECT_EQ(f.file.TakeWritten(), kRun);
  EXPECT_EQ(f.Write(kRun + 5000, 100), kStreamError);
  EXPECT_FALSE(f.file.Flush());
  EXPECT_EQ(f.file.TakeWritten(), 0u);
  f.ExpectResumesAt(kRun);
}

}  // namespace
