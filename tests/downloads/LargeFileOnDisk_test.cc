// A large file written to a real disk: its data goes to the disk and leaves
// the cache while the download runs, and a disk too small for it fills
// with data (no space taken ahead) and is resumed once there is room.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "DownloadTestData.h"
#include "SplitResults.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/CWriteBehind.h"
#include "platform/files.h"
#include "support/LoopDisk.h"
#include "support/RangeServer.h"

namespace {

constexpr uint64_t kRun = 256 * 1024;

class RecordedWriteBehind : public CWriteBehind {
 public:
  using Spans = std::vector<std::pair<uint64_t, uint64_t>>;
  Spans started, released;

 protected:
  void StartWriteBack(uint64_t offset, uint64_t length) override {
    started.emplace_back(offset, length);
  }
  void ReleaseCachedData(uint64_t offset, uint64_t length) override {
    released.emplace_back(offset, length);
  }
};

TEST(CWriteBehind, EachRegionIsStartedAsItGrowsAndLetGoInTheOrderStarted) {
  RecordedWriteBehind behind;
  behind.Reset(3);  // any handle: the calls are recorded
  // Two workers' ranges, at 0 and at 1 GiB, runs in turn; a lone short run
  // elsewhere stays open.
  const uint64_t far = 1ull << 30;
  behind.Written(500 * kMiB, 4096);
  for (uint64_t at = 0; at < 40 * kMiB; at += kRun) {
    behind.Written(at, kRun);
    behind.Written(far + at, kRun);
  }
  RecordedWriteBehind::Spans started;
  for (uint64_t at = 0; at < 40 * kMiB; at += CWriteBehind::kStartBytes) {
    started.emplace_back(at, CWriteBehind::kStartBytes);
    started.emplace_back(far + at, CWriteBehind::kStartBytes);
  }
  EXPECT_EQ(behind.started, started);
  // 80 MiB started, 64 MiB stay cached: the two oldest spans go.
  RecordedWriteBehind::Spans released(started.begin(), started.begin() + 2);
  EXPECT_EQ(behind.released, released);

  // Nothing of the file before Reset is asked about after it.
  behind.started.clear();
  behind.released.clear();
  behind.Reset(3);
  behind.Written(40 * kMiB, kRun);
  EXPECT_TRUE(behind.started.empty());
  EXPECT_TRUE(behind.released.empty());
}

TEST(CWriteBehind, BeyondTheOpenSpansTheOldestIsStartedAsItIs) {
  RecordedWriteBehind behind;
  behind.Reset(3);
  for (size_t i = 0; i <= CWriteBehind::kMostOpen; ++i) behind.Written(i * 100 * kMiB, kRun);
  ASSERT_EQ(behind.started.size(), 1u);
  EXPECT_EQ(behind.started[0], std::make_pair(uint64_t{0}, kRun));
  // The file is closed: nothing more is asked.
  behind.Reset(platform::kInvalidFile);
  behind.Written(0, 16 * kMiB);
  EXPECT_EQ(behind.started.size(), 1u);
}

TEST(CHttpSplitDownloader, FullRealDiskFillsWithDataAndTheResumeFinishesOnceThereIsRoom) {
  LoopDisk disk(256 * kMiB);
  if (!disk.Mounted()) GTEST_SKIP() << "no ext4 disk of its own (mkfs.ext4 and mount)";
  const std::string content = PatternBytes(120 * kMiB + 100, 9);
  // About 60 MiB left: too little to reserve the file ahead.
  int64_t free = platform::FreeDiskBytes(disk.Path());
  ASSERT_GT(free, static_cast<int64_t>(100 * kMiB));
  ASSERT_TRUE(WriteFileBytes(disk / "filler", std::string(free - 60 * kMiB, 'f')));
  RangeServer server;
  server.AddFile("/files/game.bin", content);
  const std::string url = server.Host() + "/files/game.bin", digest = DigestOf(content);
  Results results;
  OneFileDownload downloader;
  downloader.Start(&results, url, RangeServer::LoopbackAddress(), disk.Path(), 8, digest,
                   content.size());
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitIncomplete});
  EXPECT_EQ(results.Cause(), StopCause::kWriteFailed);
  downloader.Reset();
  uint64_t size = 0, done = 0;
  std::string tag;
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(disk / "game.bin.vantexo", size, done, tag));
  EXPECT_GE(done, 40 * kMiB);  // the room went to data

  ASSERT_TRUE(platform::RemoveFile(disk / "filler"));
  ASSERT_TRUE(server.WaitUntilIdle(10000));
  server.ResetCounters();
  results.Clear();
  downloader.Start(&results, url, RangeServer::LoopbackAddress(), disk.Path(), 8, digest,
                   content.size());
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(disk / "game.bin.vantexo2") == content);
  EXPECT_EQ(server.BodyBytesSent(), content.size() - done);
}

}  // namespace
