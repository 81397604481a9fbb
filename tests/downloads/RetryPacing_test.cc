// How a download behaves towards a host that fails, refuses or stalls,
// against the scripted test server: the waits between attempts, the host's
// own Retry-After, refusals that end the download and the stall time.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "DownloadTestData.h"
#include "SplitResults.h"
#include "documents/CGameInfo.h"
#include "downloads/CHttpSplitDownloader.h"
#include "downloads/CMultiFileDownloader.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/FileDigest.h"
#include "platform/files.h"
#include "platform/uiloop.h"
#include "support/RangeServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using Script = ScriptedHttpServer::Script;

// A random source that takes an eighth of each window and remembers the
// windows it was asked for; workers call it from their threads.
class EighthOfTheWindow {
 public:
  RandomSource Source() {
    return [this](uint32_t limit) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_limits.push_back(limit);
      return limit / 8;
    };
  }
  std::vector<uint32_t> Limits() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_limits;
  }

 private:
  std::mutex m_lock;
  std::vector<uint32_t> m_limits;
};

std::string Status(const std::string& line, const std::string& extra = "") {
  return "HTTP/1.1 " + line + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}
std::string Partial(const std::string& content, size_t first, size_t end) {
  return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
         std::to_string(content.size() - 1) + "/" + std::to_string(content.size()) +
         "\r\nContent-Length: " + std::to_string(content.size() - first) + "\r\n\r\n" +
         content.substr(first, end - first);
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct Fixture {
  TempDir dir;
  ScriptedHttpServer server;
  Results results;
  OneFileDownload downloader;
  std::string content = PatternBytes(5000, 9);

  bool Start(uint32_t workers) {
    downloader.Start(&results, server.Host() + "/g/game.bin", RangeServer::LoopbackAddress(),
                     dir.Path(), workers, DigestOf(content), content.size());
    return true;
  }
};

TEST(RetryPacing, WaitsGrowWithinTheJitterWindowsAndAReceivedByteResetsThem) {
  Fixture f;
  EighthOfTheWindow random;
  f.downloader.SetRandomSource(random.Source());
  for (int i = 0; i < 8; ++i) f.server.AddResponse(Status("503 Service Unavailable"));
  f.server.Add(Script().Send(Partial(f.content, 0, 1000)).Close());  // bytes, then a drop
  f.server.AddResponse(Status("503 Service Unavailable"));
  f.server.AddResponse(Partial(f.content, 1000, f.content.size()));
  ASSERT_TRUE(f.Start(1));
  EXPECT_EQ(f.results.WaitFor(1, 120), std::vector<int32_t>{kSplitComplete});
  f.downloader.Reset();
  EXPECT_TRUE(ReadFileBytes(f.dir / "game.bin.vantexo2") == f.content);

  // Failures 1 to 8, then the drop after bytes: the window starts over.
  std::vector<uint32_t> windows = {200, 400, 800, 1600, 3200, 6400, 12800, 25600, 200, 400};
  EXPECT_EQ(random.Limits(), windows);
  std::vector<Clock::time_point> times = f.server.RequestTimes();
  ASSERT_EQ(times.size(), 11u);  // 11 GETs, no HEAD
  for (size_t i = 0; i < windows.size(); ++i) {
    // GET i + 1 failed; GET i + 2 came after the worker's wait.
    double gap = Seconds(times[i], times[i + 1]);
    EXPECT_GE(gap, windows[i] / 8 / 1000.0 - 0.002) << "after failure " << i + 1;
    EXPECT_LT(gap, windows[i] / 1000.0 + 2.0) << "after failure " << i + 1;
  }
}

TEST(RetryPacing, RetryAfterTwoWaitsTwoSeconds) {
  Fixture f;
  f.downloader.SetRandomSource([](uint32_t) { return 0u; });
  f.server.AddResponse(Status("503 Service Unavailable", "Retry-After: 2\r\n"));
  f.server.AddResponse(Status("429 Too Many Requests", "Retry-After: 1\r\n"));
  f.server.AddResponse(Partial(f.content, 0, f.content.size()));
  ASSERT_TRUE(f.Start(1));
  EXPECT_EQ(f.results.WaitFor(1, 120), std::vector<int32_t>{kSplitComplete});
  f.downloader.Reset();
  std::vector<Clock::time_point> times = f.server.RequestTimes();
  ASSERT_EQ(times.size(), 3u);
  EXPECT_GE(Seconds(times[0], times[1]), 1.99);
  EXPECT_LT(Seconds(times[0], times[1]), 4.0);
  EXPECT_GE(Seconds(times[1], times[2]), 0.99);
}

TEST(RetryPacing, NotFoundEndsTheDownloadRefusedAfterThreeRequests) {
  for (uint32_t workers : {1u, 4u}) {
    Fixture f;
    f.content = PatternBytes(6 * kMiB, 3);
    // Bytes first: a refusal after them is asked again.
    f.server.Add(Script().Send(Partial(f.content, 0, 1000)).Close());
    for (int i = 0; i < 40; ++i) f.server.AddResponse(Status("404 Not Found"));
    ASSERT_TRUE(f.Start(workers));
    EXPECT_EQ(f.results.WaitFor(1, 120), std::vector<int32_t>{kSplitIncomplete}) << workers;
    EXPECT_EQ(f.results.Cause(), StopCause::kRefused);
    f.downloader.Reset();
    // One worker asks three times after the bytes; with more, the others'
    // first requests are refused before any byte came, which ends it.
    size_t gets = f.server.RequestCount();
    if (workers == 1) {
      EXPECT_EQ(gets, 4u);
    }
    EXPECT_LE(gets, workers + 3) << workers;
  }
  // A refusal before any byte of the file is the same cause, after the one
  // request, as a refused HEAD was.
  Fixture f;
  f.server.AddResponse(Status("410 Gone"));
  ASSERT_TRUE(f.Start(4));
  EXPECT_EQ(f.results.WaitFor(1, 120), std::vector<int32_t>{kSplitIncomplete});
  EXPECT_EQ(f.results.Cause(), StopCause::kRefused);
  f.downloader.Reset();
  EXPECT_EQ(f.server.RequestCount(), 1u);
}

// No HEAD is asked: the first answer must state the document's size, as
// its Content-Range total or, for a whole body, its Content-Length.
TEST(RetryPacing, TheFirstAnswerMustStateTheDocumentsSize) {
  const std::string content = PatternBytes(5000, 9);
  const std::string wrongTotal =
      "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4999/6000\r\n"
      "Content-Length: 5000\r\n\r\n" +
      content;
  const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + content;
  const std::string wrongWhole =
      "HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n" + content + std::string(1000, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // before a right ranged answer
    int32_t result;
    StopCause cause;
  } cases[] = {
      {"the right range", {}, kSplitComplete, StopCause::kUnspecified},
      {"one 503, then the range",
       {Status("503 Service Unavailable")},
       kSplitComplete,
       StopCause::kUnspecified},
      {"refused connection", {""}, kSplitComplete, StopCause::kUnspecified},
      {"ranges ignored, the whole file", {whole}, kSplitComplete, StopCause::kUnspecified},
      {"a range total of another size", {wrongTotal}, kSplitIncomplete, StopCause::kRefused},
      {"a whole body of another size", {wrongWhole}, kSplitIncomplete, StopCause::kRefused},
      {"not found", {Status("410 Gone")}, kSplitIncomplete, StopCause::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.content = content;
    f.downloader.SetRandomSource([](uint32_t) { return 0u; });
    for (const std::string& answer : c.answers) {
      // An empty answer: the connection is closed unanswered.
      f.server.Add(answer.empty() ? Script().Close() : Script().Send(answer));
    }
    f.server.AddResponse(Partial(content, 0, content.size()));
    ASSERT_TRUE(f.Start(1));
    std::vector<int32_t> codes = f.results.WaitFor(1, 60);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes[0], c.result);
    EXPECT_EQ(f.results.Cause(), c.cause);
    f.downloader.Reset();
    for (const std::string& request : f.server.Requests())
      EXPECT_EQ(request.rfind("GET ", 0), 0u) << request;
    EXPECT_EQ(platform::PathExists(f.dir / "game.bin.vantexo2"), c.result == kSplitComplete);
    if (c.result == kSplitComplete) {
      EXPECT_TRUE(ReadFileBytes(f.dir / "game.bin.vantexo2") == content);
    } else {
      // Nothing of another file was taken as this one's.
      CSplitDownloadInfo state;
      ASSERT_TRUE(
          state.Init(f.dir / "game.bin.vantexo", content.size(), DigestOf(content), 1, false));
      EXPECT_EQ(state.GetDoneBytes(), 0u);
    }
  }
}

TEST(RetryPacing, WorkersOfAHostThatIsDownAskOneAtATime) {
  Fixture f;
  f.content = PatternBytes(8 * kMiB, 4);
  f.downloader.SetRandomSource([](uint32_t limit) { return limit / 2; });
  for (int i = 0; i < 200; ++i) f.server.AddResponse(Status("503 Service Unavailable"));
  ASSERT_TRUE(f.Start(8));
  // Windows 200 .. 3200 ms at half: 0.1 + 0.2 + 0.4 + 0.8 + 1.6 s after
  // the first failures; the old pace would have sent 8 x 10 per second.
  auto deadline = Clock::now() + std::chrono::milliseconds(3500);
  while (Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  size_t gets = f.server.RequestCount() - 1;
  f.downloader.Reset();
  EXPECT_GE(gets, 8u);       // each worker's first attempt
  EXPECT_LE(gets, 8u + 7u);  // then one worker tries for all
}

// The controller's side for the multi-file downloader.
class Owner : public _IFromMultiFileDownloader {
 public:
  void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader, MultiFileMessage kind,
                                          SplitResult code) override {
    if (kind != 1) return;
    endCode = code;  // 0: every file in place
    cause = downloader->GetStopCause();
    ended = Clock::now();
    downloader->Reset();
  }
  int32_t endCode = -1;
  StopCause cause = StopCause::kUnspecified;
  Clock::time_point ended;
};

// A game of one file at `url` (host and path) on loopback.
void OneFileGame(CGameInfo& info, const std::string& url, const std::string& content,
                 uint32_t workers) {
  info.m_nWorkers = workers;
  info.m_dwAddress = RangeServer::LoopbackAddress();
  auto file = std::make_unique<CGameFile>();
  file->m_strUrl = url;
  file->m_strDigest = DigestOf(content);
  file->m_nSize = content.size();
  info.m_nTotalSize = content.size();
  info.m_files.push_back(std::move(file));
}

TEST(RetryPacing, HostThatAcceptsAndNeverAnswersEndsAfterTheStallTime) {
  TempDir dir;
  ScriptedHttpServer server;
  std::string content = PatternBytes(3 * kMiB, 5);
  for (int i = 0; i < 8; ++i) server.Add(Script().Stall());
  CGameInfo info;
  OneFileGame(info, server.Host() + "/g/stall.bin", content, 2);

  Owner owner;
  CMultiFileDownloader downloader;
  downloader.SetStallTimeout(2);
  auto start = Clock::now();
  ASSERT_TRUE(downloader.Start(&owner, info, dir.Path(), false));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return owner.endCode != -1; }, 60000));
  EXPECT_EQ(owner.endCode, 1);
  EXPECT_EQ(owner.cause, StopCause::kHostUnreachable);
  EXPECT_GE(Seconds(start, owner.ended), 2.0);
  EXPECT_LT(Seconds(start, owner.ended), 15.0);  // well before any receive time-out
  EXPECT_EQ(downloader.GetWorkerCount(), 0u);    // reset: nothing left running
}

TEST(RetryPacing, LongVerificationOnTheDiskIsNoStall) {
  // A file found with every block present is verified whole (its SHA-256)
  // before it is finished: seconds on the disk, while the other file has
  // long arrived and the network is silent. The stall time counts the
  // network only.
  // Zeros, which the file holds as holes: reading them costs no disk, and
  // their SHA-256 takes some seconds (about 4 s here), several times the
  // stall time.
  constexpr uint64_t kBig = 1536 * kMiB;
  const std::string kZerosSha = "b7a1ca05cae9eefbf2deee895f4fb34c8d8ffc5d6665982424e0b2711c79ed1d";
  TempDir dir;
  RangeServer server;
  std::string small = PatternBytes(300000, 8);
  server.AddFile("/g/small.bin", small);
  std::string sampled;
  {
    CBFile zeros;
    ASSERT_TRUE(zeros.Create(dir / "zeros", GENERIC_WRITE, 0, CREATE_ALWAYS, 0));
    ASSERT_TRUE(zeros.Seek(kBig) && zeros.SetEnd());
    zeros.Close();
    sampled = DigestOfFile(dir / "zeros");
    platform::RemoveFile(dir / "zeros");
    CSplitDownloadInfo state;
    ASSERT_TRUE(state.Init(dir / "big.bin.vantexo", kBig, sampled, 1, true));
    CSplitRange range;
    while (state.AllocRange(range)) {
      while (!CSplitDownloadInfo::IsRangeReceived(range)) ASSERT_TRUE(state.Advance(range, 524288));
      ASSERT_TRUE(state.ReleaseRange(range));
    }
  }
  CGameInfo info;
  info.m_nWorkers = 2;
  info.m_dwAddress = RangeServer::LoopbackAddress();
  for (auto [url, digest, size, sha] :
       {std::tuple{"/g/big.bin", sampled, kBig, kZerosSha},
        std::tuple{"/g/small.bin", DigestOf(small), uint64_t{small.size()}, std::string()}}) {
    auto file = std::make_unique<CGameFile>();
    file->m_strUrl = server.Host() + url;
    file->m_strDigest = digest;
    file->m_nSize = size;
    file->m_strSha256 = sha;
    info.m_nTotalSize += size;
    info.m_files.push_back(std::move(file));
  }
  Owner owner;
  CMultiFileDownloader downloader;
  downloader.SetStallTimeout(1);
  auto start = Clock::now();
  ASSERT_TRUE(downloader.Start(&owner, info, dir.Path(), false));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return owner.endCode != -1; }, 120000));
  EXPECT_EQ(owner.endCode, 0);
  EXPECT_EQ(owner.cause, StopCause::kUnspecified);
  RecordProperty("seconds", std::to_string(Seconds(start, owner.ended)));
  EXPECT_TRUE(platform::PathExists(dir / "big.bin"));
  EXPECT_TRUE(ReadFileBytes(dir / "small.bin") == small);
}

TEST(RetryPacing, SlowButSteadyTransferUnderALimitIsNoStall) {
  // 100 KiB/s fills a 256 KiB run to be written in 2.5 s, longer than the
  // stall time: what counts is what arrives.
  TempDir dir;
  RangeServer server;
  std::string content = PatternBytes(400000, 6);
  server.AddFile("/g/slow.bin", content);
  CGameInfo info;
  OneFileGame(info, server.Host() + "/g/slow.bin", content, 1);
  Owner owner;
  CMultiFileDownloader downloader;
  downloader.SetStallTimeout(2);
  downloader.SetRateLimitSource([] { return uint64_t{100 * 1024}; });
  ASSERT_TRUE(downloader.Start(&owner, info, dir.Path(), false));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return owner.endCode != -1; }, 60000));
  EXPECT_EQ(owner.endCode, 0);
  EXPECT_EQ(owner.cause, StopCause::kUnspecified);
}

}  // namespace
