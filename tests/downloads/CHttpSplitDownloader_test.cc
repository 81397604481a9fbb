#include "downloads/CHttpSplitDownloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "DownloadTestData.h"
#include "SplitResults.h"
#include "base/Trace.h"
#include "downloads/CRangeFile.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/FileDigest.h"
#include "platform/files.h"
#include "support/FailingWrite.h"
#include "support/RangeServer.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

namespace {

// Polls every 2 ms. The condition is tested before the deadline, so it is evaluated at least once,
// and a slow machine gets false only if it still does not hold after the time is up.
template <typename Condition>
bool WaitUntil(Condition condition, int seconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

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
  bool Start(OneFileDownload& downloader, Results& results, uint32_t workers,
             const std::string* otherDigest = nullptr, const uint64_t* otherSize = nullptr,
             const std::string& sha256 = "", bool fresh = false) {
    downloader.Start(&results, url, RangeServer::LoopbackAddress(), dir.Path(), workers,
                     otherDigest ? *otherDigest : digest, otherSize ? *otherSize : content.size(),
                     sha256, fresh);
    return true;
  }
  // As a check pass that found nothing of the file starts it.
  bool StartFresh(OneFileDownload& downloader, Results& results,
                  const std::string* otherDigest = nullptr) {
    return Start(downloader, results, 1, otherDigest, nullptr, "", true);
  }
};

TEST(CHttpSplitDownloader, DownloadsWithThirtyTwoWorkersAndFinishes) {
  Download d(20 * kMiB + 12345);
  Results results;
  OneFileDownload downloader;
  ASSERT_TRUE(d.Start(downloader, results, 32));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
  EXPECT_FALSE(platform::PathExists(d.Path(".vantexo")));
  EXPECT_EQ(d.server.BodyBytesSent(), d.content.size());  // nothing fetched twice
  // The document gives the size: no HEAD, one kept-alive connection per worker.
  EXPECT_EQ(d.server.HeadRequests(), 0u);
  EXPECT_LE(d.server.Connections(), 32u);
  EXPECT_EQ(results.Codes(), std::vector<int32_t>{kSplitComplete});  // no result 1 after completion
}

TEST(CHttpSplitDownloader, DroppedTransfersResumeAtTheFirstMissingByte) {
  Download d(3 * kMiB + 100);
  d.server.DropAfter(300000, 4);
  Results results;
  OneFileDownload downloader;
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

TEST(CHttpSplitDownloader, FullDiskEndsTheDownloadWithWhatIsOnDiskRecorded) {
  SmallDisk disk(3 * kMiB);
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount a small file system";
  const std::string content = PatternBytes(6 * kMiB + 100, 5);
  RangeServer server;
  server.AddFile("/files/game.bin", content);
  server.SetPieceDelayUs(200);
  const std::string url = server.Host() + "/files/game.bin", digest = DigestOf(content);
  Results results;
  OneFileDownload downloader;
  downloader.Start(&results, url, RangeServer::LoopbackAddress(), disk.Path(), 3, digest,
                   content.size());
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitIncomplete});
  EXPECT_EQ(results.Cause(), StopCause::kWriteFailed);
  uint32_t requests = server.Requests();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.Requests(), requests);  // nothing is asked again
  downloader.Reset();
  // The state tells what is on disk: the resumed run fetches the rest.
  const std::string partial = disk / "game.bin.vantexo";
  uint64_t size = 0, done = 0;
  std::string tag;
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(partial, size, done, tag));
  EXPECT_EQ(tag, digest);
  EXPECT_GT(done, 0u);
  EXPECT_LE(done, 3 * kMiB);

  ASSERT_TRUE(disk.Grow(16 * kMiB));
  server.SetPieceDelayUs(0);
  ASSERT_TRUE(server.WaitUntilIdle(10000));
  server.ResetCounters();
  results.Clear();
  downloader.Start(&results, url, RangeServer::LoopbackAddress(), disk.Path(), 3, digest,
                   content.size());
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(disk / "game.bin.vantexo2") == content);
  EXPECT_EQ(server.BodyBytesSent(), content.size() - done);
}

TEST(CHttpSplitDownloader, FileSizeLimitEndsTheDownloadAsAFailedWrite) {
  Download d(3 * kMiB + 100);
  d.server.SetPieceDelayUs(500);
  Results results;
  OneFileDownload downloader;
  ASSERT_TRUE(d.Start(downloader, results, 1));
  {
    FailingWrite limit(CRangeFile::kRunSize + 100, false);  // EFBIG from there on
    EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitIncomplete});
    EXPECT_EQ(results.Cause(), StopCause::kWriteFailed);
    EXPECT_GT(limit.Hits(), 0);
  }
  downloader.Reset();
}

TEST(CHttpSplitDownloader, SlowLinkCountsBytesLongBeforeARunIsFull) {
  Download d(2 * kMiB);
  d.server.SetPieceSize(2048);
  d.server.SetPieceDelayUs(100000);  // 20 KB/s
  Results results;
  OneFileDownload downloader;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(d.Start(downloader, results, 1));
  // Counted after about 200 ms, long before 256 KiB would have filled a run.
  ASSERT_TRUE(WaitUntil([&] { return downloader.GetBytesThisRun() > 0; }, 30));
  std::printf("first bytes counted after %lld ms, %llu bytes sent\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()),
              static_cast<unsigned long long>(d.server.BodyBytesSent()));
  EXPECT_LT(d.server.BodyBytesSent(), CRangeFile::kRunSize / 8);
  downloader.Reset();
}

TEST(CHttpSplitDownloader, ProgressOfPartBlocksIsSavedWhileTheDownloadRuns) {
  Download d(16 * kMiB);
  d.server.SetPieceDelayUs(50000);  // about 300 KB/s per connection
  Results results;
  OneFileDownload downloader;
  ASSERT_TRUE(d.Start(downloader, results, 2));
  // Still in its first blocks, past the first save: what a kill would keep.
  ASSERT_TRUE(WaitUntil([&] { return downloader.GetBytesThisRun() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * CHttpSplitDownloader::kSaveEveryMs));
  uint64_t counted = downloader.GetBytesThisRun();
  uint64_t size = 0, done = 0;
  std::string tag;
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(d.Path(".vantexo"), size, done, tag));
  EXPECT_GT(done, 0u);
  EXPECT_LE(done, counted);
  downloader.Reset();
  // The saved entries make a valid state that the next run takes up.
  CSplitDownloadInfo state;
  EXPECT_TRUE(state.Init(d.Path(".vantexo"), d.content.size(), d.digest, 2, false));
}

TEST(CHttpSplitDownloader, StopAndResumeFetchesOnlyWhatIsMissing) {
  const uint32_t workers = 8;
  Download d(24 * kMiB + 777);
  d.server.SetPieceDelayUs(2000);
  Results results;
  OneFileDownload downloader;
  ASSERT_TRUE(d.Start(downloader, results, workers));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (downloader.GetBytesThisRun() < 9 * kMiB && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  downloader.Reset();
  EXPECT_TRUE(results.Codes().empty());  // a stop is no result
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

TEST(CHttpSplitDownloader, ServerIgnoringRangesIsReadOnceByOneConnection) {
  std::vector<std::string> lines;
  SetTraceSink([&](const std::string& line) { lines.push_back(line); });
  Download d(6 * kMiB + 3);
  d.server.IgnoreRanges(true);
  d.server.SetPieceDelayUs(300);
  Results results;
  OneFileDownload downloader;
  ASSERT_TRUE(d.Start(downloader, results, 4));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  SetTraceSink(nullptr);
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
  // The whole file once, plus what the refused answers had on the way when
  // their connections closed.
  EXPECT_GE(d.server.BodyBytesSent(), d.content.size());
  EXPECT_LT(d.server.BodyBytesSent(), d.content.size() + 4 * kMiB);
  std::vector<std::string> ranges = d.server.RangeLines();
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.back(), "");  // the whole body, asked without a Range
  bool said = false;
  for (const auto& line : lines)
    said |= line.find("ignores ranges, one connection") != std::string::npos;
  EXPECT_TRUE(said);
}

TEST(CHttpSplitDownloader, WrongRangeAnswersNeverPassAsTheFile) {
  struct Case {
    const char* what;
    RangeServer::Lie lie;
    const char* sha256;  // "" none, "good" the file's own
    int32_t result;
    StopCause cause;
  } cases[] = {
      {"another block's bytes", RangeServer::Lie::kOtherBlock, "", kSplitIncomplete,
       StopCause::kTransferFailed},
      {"no Content-Range", RangeServer::Lie::kNoContentRange, "", kSplitIncomplete,
       StopCause::kTransferFailed},
      {"another block's bytes under the asked range", RangeServer::Lie::kOtherBlockSilently, "good",
       kSplitDigestMismatch, StopCause::kDigestMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Download d(5 * kMiB + 7);
    d.server.SetLie(c.lie);
    std::string sha = std::string(c.sha256) == "good" ? Sha256Of(d.content) : "";
    Results results;
    OneFileDownload downloader;
    ASSERT_TRUE(d.Start(downloader, results, 3, nullptr, nullptr, sha));
    std::vector<int32_t> codes = results.WaitFor(1);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], c.result);
    EXPECT_EQ(results.Cause(), c.cause);
    downloader.Reset();
    EXPECT_FALSE(platform::PathExists(d.Path(".vantexo2")));
  }
}

TEST(CHttpSplitDownloader, Sha256OfTheWholeFileDecides) {
  Download d(3 * kMiB + 11);
  for (bool good : {false, true}) {
    SCOPED_TRACE(good ? "matching" : "not matching");
    std::string sha = good ? Sha256Of(d.content) : std::string(64, 'a');
    Results results;
    OneFileDownload downloader;
    ASSERT_TRUE(d.Start(downloader, results, 2, nullptr, nullptr, sha));
    std::vector<int32_t> codes = results.WaitFor(1);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], good ? kSplitComplete : kSplitDigestMismatch);
    downloader.Reset();
    EXPECT_EQ(platform::PathExists(d.Path(".vantexo2")), good);
  }
}

TEST(CHttpSplitDownloader, AnswersOfAnotherSizeRefuseTheRanges) {
  Download d(2 * kMiB);
  Results results;
  OneFileDownload downloader;
  const uint64_t otherSize = d.content.size() + 1;
  ASSERT_TRUE(d.Start(downloader, results, 4, nullptr, &otherSize));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitIncomplete});
  EXPECT_EQ(results.Cause(), StopCause::kRefused);
  downloader.Reset();
  EXPECT_EQ(d.server.HeadRequests(), 0u);
  EXPECT_LE(d.server.Requests(), 4u);  // each worker's first answer, none asked again
  uint64_t size = 0, done = 0;
  std::string tag;
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(d.Path(".vantexo"), size, done, tag));
  EXPECT_EQ(done, 0u);  // no byte of another file kept
}

TEST(CHttpSplitDownloader, WrongDigestGivesResultTwoThenOne) {
  Download d(5000);
  Results results;
  OneFileDownload downloader;
  const std::string otherDigest = "00000000000000000000000000000000";
  ASSERT_TRUE(d.Start(downloader, results, 2, &otherDigest));
  EXPECT_EQ(results.WaitFor(2), (std::vector<int32_t>{kSplitDigestMismatch, kSplitIncomplete}));
  EXPECT_EQ(results.Cause(), StopCause::kDigestMismatch);
  downloader.Reset();
  // Cut, never renamed: a copy under the finished name is replaced only by
  // verified bytes.
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo")) == d.content);
  EXPECT_FALSE(platform::PathExists(d.Path(".vantexo2")));
}

// A file of one run, of which nothing is on disk, is received in memory and
// written whole: it leaves what a file downloaded in place leaves, whether
// it arrives in one piece, its transfer breaks (the partial file is made
// then and the next request asks for the rest), its digest is wrong (the
// cut data file stays), or an unreadable copy holds the finished name
// (verified bytes replace it).
TEST(CHttpSplitDownloader, SmallFileReceivedInMemoryEndsAsAFileDownloadedInPlace) {
  struct Case {
    const char* what;
    bool drops;
    bool wrongDigest;
    bool staleFinished;
    std::vector<int32_t> codes;
    std::vector<std::string> ranges;
  };
  const std::vector<Case> cases = {
      {"in one piece", false, false, false, {kSplitComplete}, {"bytes=0-199999"}},
      {"broken twice",
       true,
       false,
       false,
       {kSplitComplete},
       {"bytes=0-199999", "bytes=70000-199999", "bytes=140000-199999"}},
      {"wrong digest",
       false,
       true,
       false,
       {kSplitDigestMismatch, kSplitIncomplete},
       {"bytes=0-199999"}},
      {"stale finished copy", false, false, true, {kSplitComplete}, {"bytes=0-199999"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Download d(200000);
    if (c.drops) d.server.DropAfter(70000, 2);
    if (c.staleFinished) {
      ASSERT_TRUE(WriteFileBytes(d.Path(".vantexo2"), "old"));
    }
    const std::string otherDigest = "00000000000000000000000000000000";
    Results results;
    OneFileDownload downloader;
    ASSERT_TRUE(d.StartFresh(downloader, results, c.wrongDigest ? &otherDigest : nullptr));
    EXPECT_EQ(results.WaitFor(c.codes.size()), c.codes);
    downloader.Reset();
    EXPECT_EQ(d.server.RangeLines(), c.ranges);
    EXPECT_EQ(d.server.BodyBytesSent(), d.content.size());  // nothing fetched twice
    if (c.wrongDigest) {
      EXPECT_EQ(results.Cause(), StopCause::kDigestMismatch);
      EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo")) == d.content);
      EXPECT_FALSE(platform::PathExists(d.Path(".vantexo2")));
    } else {
      EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
      EXPECT_FALSE(platform::PathExists(d.Path(".vantexo")));
    }
  }
}

TEST(CHttpSplitDownloader, SmallFileInMemoryThatCannotBeWrittenIsAFailedWrite) {
  Download d(200000);
  Results results;
  OneFileDownload downloader;
  {
    FailingWrite full(4096, false);  // EFBIG from there on
    ASSERT_TRUE(d.StartFresh(downloader, results));
    EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitIncomplete});
    EXPECT_GT(full.Hits(), 0);
  }
  EXPECT_EQ(results.Cause(), StopCause::kWriteFailed);
  downloader.Reset();
  EXPECT_EQ(d.server.Requests(), 1u);  // not asked again
  // Nothing of it under any name: the next run starts it afresh.
  for (const char* suffix : {"", ".vantexo", ".vantexo2"})
    EXPECT_FALSE(platform::PathExists(d.Path(suffix))) << suffix;
}

// A small file that comes slowly is written as its runs age, into its
// partial file with its state: a stop keeps what came, and the next run
// asks only for the rest.
TEST(CHttpSplitDownloader, SmallFileInMemoryStoppedHalfWayKeepsWhatCame) {
  Download d(200000);
  d.server.SetPieceSize(8192);
  d.server.SetPieceDelayUs(40000);  // about 200 KB/s: a second for the file
  Results results;
  OneFileDownload downloader;
  ASSERT_TRUE(d.StartFresh(downloader, results));
  ASSERT_TRUE(WaitUntil([&] { return downloader.GetBytesThisRun() > 0; }, 30));
  downloader.Reset();
  results.Clear();
  uint64_t size = 0, done = 0;
  std::string tag;
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(d.Path(".vantexo"), size, done, tag));
  EXPECT_EQ(tag, d.digest);
  EXPECT_GT(done, 0u);
  EXPECT_LT(done, d.content.size());

  d.server.SetPieceDelayUs(0);
  ASSERT_TRUE(d.server.WaitUntilIdle(10000));
  d.server.ResetCounters();
  ASSERT_TRUE(d.Start(downloader, results, 1));  // a partial file found: resumed
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
  EXPECT_EQ(d.server.BodyBytesSent(), d.content.size() - done);
}

TEST(CHttpSplitDownloader, OneByteFileIsOneRequestWithoutRange) {
  Download d(1);
  Results results;
  OneFileDownload downloader;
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
  OneFileDownload downloader;
  ASSERT_TRUE(d.Start(downloader, results, 4));
  EXPECT_EQ(results.WaitFor(1), std::vector<int32_t>{kSplitComplete});
  downloader.Reset();
  EXPECT_EQ(d.server.Connections(), 0u);
  EXPECT_TRUE(ReadFileBytes(d.Path(".vantexo2")) == d.content);
}

TEST(CHttpSplitDownloader, EmptyFileIsMadeWithoutARequest) {
  for (bool good : {true, false}) {
    SCOPED_TRACE(good ? "the digest of no bytes" : "another digest");
    TempDir dir;
    Results results;
    OneFileDownload downloader;
    ASSERT_TRUE(WriteFileBytes(dir / "e.cfg.vantexo2", "old"));
    // Port 1: any request would fail.
    downloader.Start(&results, "127.0.0.1:1/e.cfg", RangeServer::LoopbackAddress(), dir.Path(), 4,
                     good ? kEmptyFileDigest : std::string(32, '0'), 0);
    // A mismatch is followed by the file's last result.
    std::vector<int32_t> expected = {kSplitComplete};
    if (!good) expected = {kSplitDigestMismatch, kSplitIncomplete};
    EXPECT_EQ(results.WaitFor(expected.size()), expected);
    downloader.Reset();
    EXPECT_EQ(ReadFileBytes(dir / "e.cfg.vantexo2"), good ? "" : "old");
  }
}

// Each refusal to open is the file's last result, before any request.
TEST(CHttpSplitDownloader, OpenRefusals) {
  TempDir dir;
  std::vector<std::string> lines;
  SetTraceSink([&](const std::string& line) { lines.push_back(line); });
  Results results;
  OneFileDownload downloader;
  size_t runs = 0;
  auto refused = [&](const std::string& url, const std::string& folder) {
    downloader.Start(&results, url, 1, folder, 4, "x", 10);
    EXPECT_EQ(results.WaitFor(++runs).size(), runs) << url;
    downloader.Reset();
  };
  refused("127.0.0.1:1/a.bin", dir / "missing");
  for (const char* url : {"127.0.0.1:1/files/", "127.0.0.1:1/files/.", "127.0.0.1:1/.."})
    refused(url, dir.Path());
  // A partial file that cannot be made (a folder of its name).
  std::filesystem::create_directory(dir / "a.bin.vantexo");
  refused("127.0.0.1:1/a.bin", dir.Path());
  SetTraceSink(nullptr);
  std::filesystem::remove(dir / "a.bin.vantexo");
  auto count = [&](const std::string& text) {
    int n = 0;
    for (const auto& line : lines) n += line.find(text) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("CHttpSplitDownloader::Init() err 3"), 3);
  EXPECT_EQ(count("CHttpSplitDownloader::Init() err 2"), 2);  // no folder, or a folder in the way
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  EXPECT_EQ(results.Codes(), std::vector<int32_t>(runs, kSplitIncomplete));
}

}  // namespace
