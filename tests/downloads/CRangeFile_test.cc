#include "downloads/CRangeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/FailingWrite.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t kRun = CRangeFile::kRunSize;

// Hands `length` bytes of `bytes` to `file` as a receiving session does, in
// pieces of at most `piece`; false when the file refused one.
bool Receive(CRangeFile& file, const char* bytes, uint32_t length, uint32_t piece = 65536) {
  while (length > 0) {
    uint32_t room = std::min(length, piece);
    uint8_t* place = file.Lend(room);
    std::memcpy(place, bytes, room);
    if (!file.Commit(room)) return false;
    bytes += room;
    length -= room;
  }
  return true;
}

struct RangeFileFixture {
  TempDir dir;
  std::string path = dir / "data";
  std::string content = PatternBytes(3 * kRun, 7);
  CFileWriter writer;
  CRangeFile file{writer};

  RangeFileFixture() {
    EXPECT_TRUE(WriteFileBytes(path, std::string(content.size(), '\0')));
    EXPECT_TRUE(writer.Open(path, 4));
    file.SetRange(0, content.size());
  }
  bool Write(uint64_t offset, uint32_t length) {
    return Receive(file, content.data() + offset, length);
  }
  // A fresh range from `first` writes the rest, and the file is whole.
  void ExpectResumesAt(uint32_t first) {
    file.SetRange(first, content.size());
    EXPECT_TRUE(Write(first, 3 * kRun - first));
    EXPECT_TRUE(file.WriteOut());
    EXPECT_EQ(file.TakeWritten(), 3 * kRun - first);
    writer.Close();
    EXPECT_TRUE(ReadFileBytes(path) == content);
  }
};

TEST(CRangeFile, RunThatFailsIsNotCountedAndNothingAfterItIsWritten) {
  RangeFileFixture f;
  EXPECT_TRUE(f.Write(0, kRun));
  EXPECT_TRUE(f.file.WriteOut());
  EXPECT_EQ(f.file.TakeWritten(), kRun);
  {
    // Two runs handed over; the disk has room again after the first is
    // refused, but the second would land where the lost one belonged.
    FailingWrite full(kRun + 10);
    f.Write(kRun, 2 * kRun);
    EXPECT_FALSE(f.file.WriteOut());
    ASSERT_EQ(full.Hits(), 1);
  }
  EXPECT_NE(f.file.Error(), 0);
  EXPECT_EQ(ReadFileBytes(f.path).substr(2 * kRun), std::string(kRun, '\0'));
  EXPECT_FALSE(f.Write(2 * kRun, 100));
  EXPECT_FALSE(f.file.WriteOut());
  EXPECT_EQ(f.file.TakeWritten(), 0u);
  f.ExpectResumesAt(kRun);
}

TEST(CRangeFile, GatheredRunThatFailsInWriteOutIsNotCounted) {
  RangeFileFixture f;
  EXPECT_TRUE(f.Write(0, kRun + 5000));
  {
    FailingWrite full(kRun + 10);
    EXPECT_FALSE(f.file.WriteOut());
    ASSERT_EQ(full.Hits(), 1);
  }
  EXPECT_EQ(f.file.TakeWritten(), kRun);
  EXPECT_FALSE(f.Write(kRun + 5000, 100));
  EXPECT_FALSE(f.file.WriteOut());
  EXPECT_EQ(f.file.TakeWritten(), 0u);
  f.ExpectResumesAt(kRun);
}

TEST(CRangeFile, WholeBodyKeepsOnlyTheRange) {
  RangeFileFixture f;
  const uint64_t first = kRun + 100, end = 2 * kRun + 50;
  f.file.SetRange(first, end, 0);
  // Odd pieces, so that the skip and the end fall inside them.
  EXPECT_TRUE(Receive(f.file, f.content.data(), 3 * kRun, 12345));
  EXPECT_TRUE(f.file.AtEnd());
  EXPECT_TRUE(f.file.WriteOut());
  EXPECT_EQ(f.file.TakeWritten(), end - first);
  f.writer.Close();
  std::string expected(f.content.size(), '\0');
  expected.replace(first, end - first, f.content, first, end - first);
  EXPECT_TRUE(ReadFileBytes(f.path) == expected);
}

TEST(CRangeFile, ManyWorkersShareTwoBuffersOfOneWriter) {
  TempDir dir;
  const std::string path = dir / "data";
  const uint32_t workers = 8, share = 3 * kRun + 777;
  const std::string content = PatternBytes(workers * share, 3);
  ASSERT_TRUE(WriteFileBytes(path, std::string(content.size(), '\0')));
  CFileWriter writer;
  ASSERT_TRUE(writer.Open(path, 2));
  std::vector<uint64_t> written(workers);
  std::vector<std::thread> threads;
  for (uint32_t i = 0; i < workers; ++i) {
    threads.emplace_back([&, i] {
      CRangeFile file(writer);
      file.SetRange(uint64_t{i} * share, uint64_t{i + 1} * share);
      bool ok = Receive(file, content.data() + uint64_t{i} * share, share, 4096 + i);
      written[i] += file.TakeWritten();
      if (ok && file.WriteOut()) written[i] += file.TakeWritten();
    });
  }
  for (auto& thread : threads) thread.join();
  writer.Close();
  for (uint32_t i = 0; i < workers; ++i) EXPECT_EQ(written[i], share) << i;
  EXPECT_TRUE(ReadFileBytes(path) == content);
}

// The files of a pool lend their runs from one set of buffers: with fewer
// buffers than workers, each worker still gets one back from the writer of
// another file, and every file is whole.
TEST(CRangeFile, WritersOfSeveralFilesShareTwoBuffers) {
  TempDir dir;
  const uint32_t files = 4, workersPerFile = 2, share = 2 * kRun + 555;
  CRunBuffers buffers;
  buffers.SetLimit(2);
  std::vector<std::string> contents;
  std::vector<std::unique_ptr<CFileWriter>> writers;
  for (uint32_t f = 0; f < files; ++f) {
    contents.push_back(PatternBytes(workersPerFile * share, 11 + f));
    std::string path = dir / ("data" + std::to_string(f));
    ASSERT_TRUE(WriteFileBytes(path, std::string(contents[f].size(), '\0')));
    writers.push_back(std::make_unique<CFileWriter>());
    ASSERT_TRUE(writers[f]->Open(path, buffers));
  }
  std::vector<uint64_t> written(files * workersPerFile);
  std::vector<std::thread> threads;
  for (uint32_t f = 0; f < files; ++f) {
    for (uint32_t w = 0; w < workersPerFile; ++w) {
      threads.emplace_back([&, f, w] {
        CRangeFile file(*writers[f]);
        file.SetRange(uint64_t{w} * share, uint64_t{w + 1} * share);
        bool ok = Receive(file, contents[f].data() + uint64_t{w} * share, share, 5000 + w);
        written[f * workersPerFile + w] += file.TakeWritten();
        if (ok && file.WriteOut()) written[f * workersPerFile + w] += file.TakeWritten();
      });
    }
  }
  for (auto& thread : threads) thread.join();
  for (uint32_t f = 0; f < files; ++f) {
    writers[f]->Close();
    EXPECT_TRUE(ReadFileBytes(dir / ("data" + std::to_string(f))) == contents[f]) << f;
  }
  for (uint64_t bytes : written) EXPECT_EQ(bytes, share);
}

TEST(CRangeFile, RefusedWritesAmongManyWorkersCountOnlyWhatIsInTheFile) {
  TempDir dir;
  const std::string path = dir / "data";
  const uint32_t workers = 8, share = 2 * kRun + 999;
  const std::string content = PatternBytes(workers * share, 5);
  ASSERT_TRUE(WriteFileBytes(path, std::string(content.size(), '\0')));
  CFileWriter writer;
  ASSERT_TRUE(writer.Open(path, workers + 2));
  const uint64_t limit = uint64_t{workers / 2} * share + kRun / 2;  // inside worker 4's range
  std::vector<uint64_t> written(workers);
  std::vector<int> finished(workers);
  {
    FailingWrite full(limit, false);
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < workers; ++i) {
      threads.emplace_back([&, i] {
        CRangeFile file(writer);
        file.SetRange(uint64_t{i} * share, uint64_t{i + 1} * share);
        Receive(file, content.data() + uint64_t{i} * share, share, 7000 + i);
        finished[i] = file.WriteOut() ? 1 : 0;
        written[i] = file.TakeWritten();
      });
    }
    for (auto& thread : threads) thread.join();
  }
  writer.Close();
  const std::string onDisk = ReadFileBytes(path);
  for (uint32_t i = 0; i < workers; ++i) {
    SCOPED_TRACE(i);
    const uint64_t start = uint64_t{i} * share;
    // Below the limit every range is whole; at and above it each counts
    // only a part that is in the file, and fails.
    const bool below = start + share <= limit;
    EXPECT_EQ(finished[i], below ? 1 : 0);
    EXPECT_EQ(written[i], below ? share : (start < limit ? written[i] : 0u));
    EXPECT_LE(start + written[i], std::max(limit, start));
    EXPECT_TRUE(onDisk.compare(start, written[i], content, start, written[i]) == 0);
  }
  EXPECT_EQ(written[workers / 2] % kRun, 0u);  // whole runs before the refused one
}

}  // namespace
