#include "downloads/CHttpSplitDownloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Trace.h"
#include "downloads/CRangeFile.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/FileDigest.h"
#include "platform/files.h"
#include "support/RangeServer.h"
#include "DownloadTestData.h"
#include "SplitResults.h"
#include "support/FailingWrite.h"
#include "support/TempDir.h"

namespace {


struct Download {
  TempDir dir;
  RangeServer server;
  std::string content;
  std::string digest;
  std::string url;

  explicit Download(uint64_t size, const std::string& name = "game.bin") {
    content = PatternBytes(size, static_cast<uint32_t>(size));
    digest = DigestOf(content);
    server.AddFile("/files/" + name, content);
    url = server.Host() + "/files/" + name;
  }
  std::string Path(const std::string& suffix) const { return dir / ("game.bin" + suffix); }
  // Starts `downloader` on this file; the digest and size given by the
  // game information default to the true ones.
  bool Start(CHttpSplitDownloader& downloader, Results& results, uint32_t workers,
             const std::string* otherDigest = nullptr, const uint64_t* otherSize = nullptr) {
    return downloader.Init(&results, url, RangeServer::LoopbackAddress(), dir.Path(), workers,
                           otherDigest ? *otherDigest : digest,
                           otherSize ? *otherSize : content.size());
  }
};

TEST(CHttpSplitDownloader, DownloadsWithThirtyTwoWorkersAndFinishes) {
  Download d(20 * kMiB + 12345);
  Results results;
  CHttpSplitDownloader downloader;
  ASSERT_TRUE(d.Start(downloader, results, 32));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
  EXPECT_FALSE(platform::PathExists(d.Path(".vantexo")));
  EXPECT_EQ(d.server.BodyBytesSent(), d.content.size());  // nothing fetched twice
  EXPECT_EQ(d.server.HeadRequests(), 1u);
  EXPECT_LE(d.server.Connections(), 33u);  // one kept-alive connection per worker (+ the probe's)
  EXPECT_EQ(results.Codes(), std::vector<int32_t>{kSplitComplete});  // no result 1 after completion
}

TEST(CHttpSplitDownloader, DroppedTransfersResumeAtTheFirstMissingByte) {
  Download d(3 * kMiB + 100);
  d.server.DropAfter(300000, 4);
  Results results;
  CHttpSplitDownloader downloader;
  ASSERT_TRUE(d.Start(downloader, results, 1));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
  EXPECT_EQ(d.server.BodyBytesSent(), d.content.size());
  std::vector<std::string> expected = {"bytes=0-3145827", "bytes=300000-3145827",
                                       "bytes=600000-3145827", "bytes=900000-3145827",
                                       "bytes=1200000-3145827"};
  EXPECT_EQ(d.server.RangeLines(), expected);
}

TEST(CHttpSplitDownloader, FailedWriteIsFetchedAgainAfterThePauseFromTheLostRun) {
  Download d(3 * kMiB + 100);
  d.server.SetPieceDelayUs(1000);  // the limit is in place long before the worker gets there
  Results results;
  CHttpSplitDownloader downloader;
  ASSERT_TRUE(d.Start(downloader, results, 1));
  {
    // The fourth run fails for half a second; nothing of the state area
    // after the data is written before the first block is done.
    FailingWrite full(3 * CRangeFile::kRunSize + 100, false);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (full.Hits() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(full.Hits(), 0);
    d.server.SetPieceDelayUs(0);
    uint32_t before = d.server.Requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(d.server.Requests() - before, 6u);  // one each 100 ms
  }
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
  std::vector<std::string> lines = d.server.RangeLines();
  ASSERT_GE(lines.size(), 3u);  // the first, at least one refused, the one that finished
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "bytes=786432-3145827");
}

TEST(CHttpSplitDownloader, StopAndResumeFetchesOnlyWhatIsMissing) {
  const uint32_t workers = 8;
  Download d(24 * kMiB + 777);
  d.server.SetPieceDelayUs(2000);
  Results results;
  CHttpSplitDownloader downloader;
  ASSERT_TRUE(d.Start(downloader, results, workers));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (downloader.GetBytesThisRun() < 9 * kMiB && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  downloader.Reset();
  // The workers' ends still report an incomplete file; the owner drops it.
  EXPECT_EQ(results.Codes(), std::vector<int32_t>{kSplitIncomplete});
  results.Clear();
  uint64_t size = 0, done = 0;
  std::string tag;
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(d.Path(".vantexo"), size, done, tag));
  EXPECT_EQ(tag, d.digest);
  EXPECT_GE(done, 9 * kMiB);
  EXPECT_LT(done, d.content.size());

  d.server.SetPieceDelayUs(0);
  ASSERT_TRUE(d.server.WaitUntilIdle(10000));  // no piece of the stopped run counted below
  d.server.ResetCounters();
  ASSERT_TRUE(d.Start(downloader, results, workers));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
  uint64_t missing = d.content.size() - done;
  EXPECT_GE(d.server.BodyBytesSent(), missing);
  EXPECT_LE(d.server.BodyBytesSent(), missing + workers * 4096);
}

TEST(CHttpSplitDownloader, ServerIgnoringRangesNeverWritesIntoTheStateArea) {
  Download d(6 * kMiB);
  d.server.IgnoreRanges(true);
  d.server.SetPieceDelayUs(1000);
  Results results;
  CHttpSplitDownloader downloader;
  ASSERT_TRUE(d.Start(downloader, results, 3));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Enough for the worker of a later block to reach the end of the file.
  while (d.server.BodyBytesSent() < 16 * kMiB && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  downloader.Reset();
  // Every worker was sent the file from its start, far past its range; the
  // state behind the data is still whole, and the file kept its size.
  uint64_t size = 0, done = 0;
  std::string tag;
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(d.Path(".vantexo"), size, done, tag));
  EXPECT_EQ(tag, d.digest);
  EXPECT_EQ(std::filesystem::file_size(d.Path(".vantexo")), 6 * kMiB + 8192);
}

TEST(CHttpSplitDownloader, ProbeOfAnotherSizeRefusesTheRanges) {
  Download d(2 * kMiB);
  Results results;
  CHttpSplitDownloader downloader;
  const uint64_t otherSize = d.content.size() + 1;
  ASSERT_TRUE(d.Start(downloader, results, 4, nullptr, &otherSize));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitIncomplete});
  downloader.Reset();
  EXPECT_EQ(d.server.HeadRequests(), 1u);
  EXPECT_EQ(d.server.Requests(), 0u);  // no worker fetched anything

  // A probe that fails (no such resource) ends the run the same way.
  ASSERT_TRUE(downloader.Init(&results, d.server.Host() + "/files/none.bin",
                              RangeServer::LoopbackAddress(), d.dir.Path(), 4, d.digest, 5));
  EXPECT_EQ(results.WaitFor(2), (std::vector<int32_t>{kSplitIncomplete, kSplitIncomplete}));
  downloader.Reset();
  EXPECT_EQ(d.server.Requests(), 0u);
}

TEST(CHttpSplitDownloader, WrongDigestGivesResultTwoThenOne) {
  Download d(5000);
  Results results;
  CHttpSplitDownloader downloader;
  const std::string otherDigest = "00000000000000000000000000000000";
  ASSERT_TRUE(d.Start(downloader, results, 2, &otherDigest));
  EXPECT_EQ(results.WaitFor(2), (std::vector<int32_t>{kSplitDigestMismatch, kSplitIncomplete}));
  downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);  // left for the owner to decide
}

TEST(CHttpSplitDownloader, OneByteFileIsOneRequestWithoutRange) {
  Download d(1);
  Results results;
  CHttpSplitDownloader downloader;
  ASSERT_TRUE(d.Start(downloader, results, 3));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_EQ(d.server.RangeLines(), std::vector<std::string>{""});
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
}

TEST(CHttpSplitDownloader, FileWhoseBlocksAreAllDoneIsFinishedAtInit) {
  Download d(2 * kMiB + 5);
  {
    CSplitDownloadInfo state;  // every block done, as a run that stopped before finishing
    ASSERT_TRUE(state.Init(d.Path(".vantexo"), d.content.size(), d.digest, 1, true));
    CBFile data;
    ASSERT_TRUE(data.Create(d.Path(".vantexo"), GENERIC_WRITE, 0, OPEN_EXISTING, 0));
    ASSERT_TRUE(data.WriteAt(0, d.content.data(), static_cast<uint32_t>(d.content.size())));
    CSplitRange r;
    ASSERT_TRUE(state.AllocRange(r));
    for (uint64_t n = 0; n < d.content.size(); n += 4096) state.Advance(r, 4096);
    ASSERT_TRUE(state.ReleaseRange(r));
    ASSERT_EQ(state.DoneClearCount(), 0u);
  }
  Results results;
  CHttpSplitDownloader downloader;
  ASSERT_TRUE(d.Start(downloader, results, 4));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_EQ(d.server.Connections(), 0u);
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
}

TEST(CHttpSplitDownloader, InitRefusals) {
  TempDir dir;
  std::vector<std::string> lines;
  SetTraceSink([&](const std::string& line) { lines.push_back(line); });
  Results results;
  CHttpSplitDownloader downloader;
  EXPECT_FALSE(downloader.Init(&results, "127.0.0.1:1/a.bin", 1, dir / "missing", 4, "x", 10));
  EXPECT_EQ(downloader.GetWorkerCount(), 4u);
  for (const char* url : {"127.0.0.1:1/files/", "127.0.0.1:1/files/.", "127.0.0.1:1/.."}) {
    EXPECT_FALSE(downloader.Init(&results, url, 1, dir.Path(), 0, "x", 10)) << url;
    EXPECT_EQ(downloader.GetWorkerCount(), 1u);
  }
  EXPECT_FALSE(downloader.Init(&results, "127.0.0.1:1/a.bin", 1, dir.Path(), 40, "x", 0));
  EXPECT_EQ(downloader.GetWorkerCount(), 32u);
  SetTraceSink(nullptr);
  downloader.Reset();
  auto count = [&](const std::string& text) {
    int n = 0;
    for (const auto& line : lines) n += line.find(text) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("CHttpSplitDownloader::Init() err 1"), 1);
  EXPECT_EQ(count("CHttpSplitDownloader::Init() err 3"), 3);
  EXPECT_EQ(count("CHttpSplitDownloader::Init() err 2"), 1);  // size 0 is refused by the state
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  EXPECT_TRUE(results.Codes().empty());
}

}  // namespace
