#include "downloads/CRangeFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DownloadTestData.h"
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

// Workers that receive their shares of one file at once through one writer.
struct SharedWriter {
  TempDir dir;
  std::string path = dir / "data";
  uint32_t workers, share;
  std::string content = PatternBytes(uint64_t{workers} * share, share);
  std::vector<uint64_t> written = std::vector<uint64_t>(workers);  // counted bytes
  std::vector<int> finished = std::vector<int>(workers);           // all written

  SharedWriter(uint32_t count, uint32_t bytes) : workers(count), share(bytes) {
    EXPECT_TRUE(WriteFileBytes(path, std::string(content.size(), '\0')));
  }
  uint64_t Start(uint32_t worker) const { return uint64_t{worker} * share; }
  void Run(uint32_t buffers, uint32_t piece) {
    CFileWriter writer;
    ASSERT_TRUE(writer.Open(path, buffers));
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < workers; ++i) {
      threads.emplace_back([&, i] {
        CRangeFile file(writer);
        file.SetRange(Start(i), Start(i) + share);
        bool received = Receive(file, content.data() + Start(i), share, piece + i);
        finished[i] = file.WriteOut() && received ? 1 : 0;
        written[i] = file.TakeWritten();
      });
    }
    for (auto& thread : threads) thread.join();
    writer.Close();
  }
};

TEST(CRangeFile, ManyWorkersShareTwoBuffersOfOneWriter) {
  SharedWriter w(8, 3 * kRun + 777);
  w.Run(2, 4096);
  for (uint32_t i = 0; i < w.workers; ++i) {
    EXPECT_EQ(w.finished[i], 1) << i;
    EXPECT_EQ(w.written[i], w.share) << i;
  }
  EXPECT_TRUE(ReadFileBytes(w.path) == w.content);
}

TEST(CRangeFile, RefusedWritesAmongManyWorkersCountOnlyWhatIsInTheFile) {
  SharedWriter w(8, 2 * kRun + 999);
  const uint64_t limit = w.Start(w.workers / 2) + kRun / 2;  // inside worker 4's range
  {
    FailingWrite full(limit, false);
    w.Run(w.workers + 2, 7000);
  }
  const std::string onDisk = ReadFileBytes(w.path);
  for (uint32_t i = 0; i < w.workers; ++i) {
    SCOPED_TRACE(i);
    const uint64_t start = w.Start(i), counted = w.written[i];
    // Below the limit every range is whole; at and above it each counts
    // only a part that is in the file, and fails.
    const bool below = start + w.share <= limit;
    EXPECT_EQ(w.finished[i], below ? 1 : 0);
    EXPECT_EQ(counted, below ? w.share : (start < limit ? counted : 0u));
    EXPECT_LE(start + counted, std::max(limit, start));
    EXPECT_TRUE(onDisk.compare(start, counted, w.content, start, counted) == 0);
  }
  EXPECT_EQ(w.written[w.workers / 2] % kRun, 0u);  // whole runs before the refused one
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

}  // namespace

namespace {

// The state's records wait for the writer: written with the next data or
// at a range's end, in the order of their offsets, the last of an offset
// only; dropped ones never reach the file.
TEST(CFileWriter, RecordsAreWrittenBetweenDataRunsLastOneOfAnOffsetOnly) {
  RangeFileFixture f;
  auto bytes = [](const char* text) { return reinterpret_cast<const uint8_t*>(text); };
  EXPECT_TRUE(f.writer.SubmitRecord(kRun + 4, bytes("bbbb"), 4));
  EXPECT_TRUE(f.writer.SubmitRecord(kRun, bytes("AAAA"), 4));
  EXPECT_TRUE(f.writer.SubmitRecord(kRun, bytes("aaaa"), 4));
  EXPECT_EQ(ReadFileBytes(f.path).substr(kRun, 8), std::string(8, '\0'));  // not yet
  ASSERT_TRUE(f.Write(0, 100));
  ASSERT_TRUE(f.file.WriteOut());
  EXPECT_EQ(ReadFileBytes(f.path).substr(kRun, 8), "aaaabbbb");

  EXPECT_TRUE(f.writer.SubmitRecord(2 * kRun, bytes("cccc"), 4));
  f.writer.DropRecords();
  EXPECT_TRUE(f.writer.SubmitRecord(2 * kRun + 4, bytes("dddd"), 4));
  f.writer.Close();  // a stop writes what is left
  EXPECT_EQ(ReadFileBytes(f.path).substr(2 * kRun, 8), std::string(4, '\0') + "dddd");
}

}  // namespace

namespace {

// The digest is taken from the bytes written only when one run wrote the
// whole file; a file of several runs, or resumed past its start, is read
// back instead.
TEST(CFileWriter, WholeDigestOnlyWhenOneRunWroteTheWholeFile) {
  const std::string content = PatternBytes(5000, 3);
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // first, end
    bool digested;
  } cases[] = {
      {"one run", {{0, 5000}}, true},
      {"two ranges", {{0, 2000}, {2000, 5000}}, false},
      {"resumed past the start", {{1000, 5000}}, false},
      {"the whole file twice", {{0, 5000}, {0, 5000}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = dir / "data";
    ASSERT_TRUE(WriteFileBytes(path, std::string(content.size(), '\0')));
    CFileWriter writer;
    ASSERT_TRUE(writer.Open(path, 4));
    writer.ExpectWhole(content.size());
    for (auto [first, end] : c.ranges) {
      CRangeFile file(writer);
      file.SetRange(first, end);
      ASSERT_TRUE(Receive(file, content.data() + first, end - first));
      ASSERT_TRUE(file.WriteOut());
    }
    EXPECT_EQ(writer.WholeDigest(), c.digested ? DigestOf(content) : "");
  }
}

}  // namespace
