#include "downloads/CMultiFileDownloader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "DownloadTestData.h"
#include "base/Trace.h"
#include "documents/CGameInfo.h"
#include "downloads/CSplitDownloadInfo.h"
#include "downloads/FileDigest.h"
#include "downloads/InstalledGame.h"
#include "platform/files.h"
#include "platform/processor_load.h"
#include "support/NginxServer.h"
#include "support/RangeServer.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

namespace {

using Message = std::pair<uint32_t, int32_t>;

// The controller's side: records the messages and, like the controller,
// ends the download with Reset on the first message of kind 1.
class Owner : public _IFromMultiFileDownloader {
 public:
  void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader, MultiFileMessage kind,
                                          SplitResult code) override {
    messages.push_back({kind, code});
    if (kind == 0) foundAtStart = downloader->GetFoundBytes();
    if (kind == 1) {
      cause = downloader->GetStopCause();
      bytesAtEnd = downloader->GetCurrentBytes();
      downloader->GetExecutablePath(executable);
      downloader->Reset();
    }
  }
  bool Ended() const { return !messages.empty() && messages.back().first == 1; }

  std::vector<Message> messages;
  // Bytes the downloader could keep from disk, taken at kind 0: complete files and the done part
  // of a resumable partial file both count.
  uint64_t foundAtStart = 0;
  uint64_t bytesAtEnd = 0;
  std::string executable;
  StopCause cause = StopCause::kUnspecified;
};

// `name` is the path below /game/ on the server. The local file takes only the last part of it,
// which is why a/same.bin and b/same.bin collide.
struct GameFile {
  std::string name;
  std::string content;
  bool execute = false;
  std::string sha256 = {};
};

// A game of files served under /game/ by `host`, to `folder`.
struct Game {
  CGameInfo info;
  std::vector<GameFile> files;

  Game(const std::string& host, std::vector<GameFile> list, uint32_t workers = 32)
      : files(std::move(list)) {
    info.m_nId = 77;
    info.m_nWorkers = workers;
    info.m_dwAddress = RangeServer::LoopbackAddress();
    info.m_bAddressGiven = 1;
    for (const GameFile& f : files) {
      auto file = std::make_unique<CGameFile>();
      file->m_strUrl = host + "/game/" + f.name;
      file->m_strDigest = f.content.empty() ? kEmptyFileDigest : DigestOf(f.content);
      file->m_nSize = f.content.size();
      file->m_bExecute = f.execute ? 1 : 0;
      file->m_strSha256 = f.sha256;
      info.m_nTotalSize += f.content.size();
      info.m_files.push_back(std::move(file));
    }
  }
};

// Returns false when the time runs out first. Callers assert on it, since the checks that follow
// would otherwise read a download still under way.
bool RunUntilEnded(Owner& owner, uint32_t timeoutMs = 60000) {
  return platform::RunUiLoopUntil([&] { return owner.Ended(); }, timeoutMs);
}

// Every file under its final name with its content; nothing else left.
void ExpectFinalFiles(const TempDir& dir, const std::vector<GameFile>& files) {
  for (const GameFile& f : files) {
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of content; the file
    // name is enough to find it.
    EXPECT_TRUE(ReadFileBytes(dir / f.name) == f.content) << f.name;
    EXPECT_FALSE(platform::PathExists(dir / (f.name + ".vantexo"))) << f.name;
    EXPECT_FALSE(platform::PathExists(dir / (f.name + ".vantexo2"))) << f.name;
  }
}

TEST(CMultiFileDownloader, FreshGameFromNginxWithThirtyTwoWorkers) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www, dir;
  // The odd 4321 bytes keep the size from being a whole number of MiB, and tiny.txt has a single
  // byte for 32 workers, so both uneven and minimal splits are covered.
  std::vector<GameFile> files = {{"data.pak", PatternBytes(37 * kMiB + 4321, 1)},
                                 {"game.run", PatternBytes(2 * kMiB, 2), true},
                                 {"tiny.txt", "x"},
                                 {"second.run", PatternBytes(700000, 3), true}};
  std::filesystem::create_directory(www / "game");
  for (const GameFile& f : files) ASSERT_TRUE(WriteFileBytes(www / ("game/" + f.name), f.content));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path()));
  Game game(nginx.Host(), files);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  EXPECT_EQ(downloader.GetWorkerCount(), 32u);
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  EXPECT_EQ(owner.bytesAtEnd, game.info.m_nTotalSize);
  EXPECT_EQ(owner.executable, dir / "game.run");  // the first marked file
  ExpectFinalFiles(dir, files);
  // Equality with the total means that no byte was sent twice, although 32 workers shared the
  // files.
  EXPECT_EQ(nginx.BodyBytesSent(), game.info.m_nTotalSize);
}

// Downloads the file /game/large.pak of `host` with its `digest` over up
// to 32 workers.
void DownloadLargeFile(const std::string& host, const std::string& digest, uint64_t size) {
  TempDir dir;
  CGameInfo info;
  info.m_nId = 77;
  info.m_nWorkers = 32;
  info.m_dwAddress = RangeServer::LoopbackAddress();
  info.m_bAddressGiven = 1;
  auto file = std::make_unique<CGameFile>();
  file->m_strUrl = host + "/game/large.pak";
  file->m_strDigest = digest;
  file->m_nSize = size;
  info.m_nTotalSize = size;
  info.m_files.push_back(std::move(file));
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  EXPECT_EQ(DigestOfFile(dir / "large.pak"), digest);
}

TEST(CMultiFileDownloader, ConnectionsGrowOnlyWhereEachIsLimited) {
  {
    // About 12 MB/s a connection: every doubling doubles the throughput,
    // so the count climbs past 16 within the first megabytes.
    RangeServer server;
    const std::string content = PatternBytes(64 * kMiB, 9);
    server.AddFile("/game/large.pak", content);
    server.SetPieceSize(65536);
    server.SetPieceDelayUs(5000);
    DownloadLargeFile(server.Host(), DigestOf(content), content.size());
    EXPECT_EQ(server.BodyBytesSent(), content.size());
    EXPECT_GT(server.Connections(), 16u);
  }
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  // Unlimited on loopback a few connections are as fast as many: the tries
  // bring nothing and go back (4 or 8 stay; on a loaded machine one noisy
  // sample may keep one more doubling). The file is sparse (zeros but its
  // first MiB), so that it costs no memory.
  TempDir www;
  std::filesystem::create_directory(www / "game");
  const std::string path = www / "game/large.pak";
  const uint64_t size = 512 * kMiB;
  ASSERT_TRUE(WriteFileBytes(path, PatternBytes(kMiB, 10)));
  std::filesystem::resize_file(path, size);
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path()));
  // On a busy machine each further thread wins a further share of the
  // processors for the client and the server, so more connections may
  // rightly bring more there. The load is looked at before and after the
  // download, when none of its own threads run (beside the other tests of
  // a suite it comes and goes).
  platform::ProcessorLoad before;
  const bool busyBefore =
      platform::ReadProcessorLoad(before) && before.runnable > before.processors;
  DownloadLargeFile(nginx.Host(), DigestOfFile(path), size);
  EXPECT_EQ(nginx.BodyBytesSent(), size);
  platform::ProcessorLoad load;
  if (busyBefore || (platform::ReadProcessorLoad(load) && load.runnable > load.processors))
    GTEST_SKIP() << "the machine is busy: " << std::max(before.runnable, load.runnable)
                 << " tasks ready to run";
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // Instrumented, the client itself is bound by the processor, and each
  // further worker thread rightly brings more.
  GTEST_SKIP() << "an instrumented build: more threads bring more";
#endif
  EXPECT_LE(nginx.Connections(), 16u);
}

TEST(CMultiFileDownloader, EmptyFileAndNamesWithBlanksAndHashFromNginx) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www, dir;
  // Names as the server's file system has them; their URLs are sent
  // escaped ("a%20b%23c.dat"), or nginx would find no such file.
  std::vector<GameFile> files = {{"a b#c.dat", PatternBytes(3 * kMiB + 5, 7)},
                                 {"empty.cfg", ""},
                                 {"run me", "#!/bin/sh\n", true}};
  std::filesystem::create_directory(www / "game");
  for (const GameFile& f : files) ASSERT_TRUE(WriteFileBytes(www / ("game/" + f.name), f.content));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path()));
  Game game(nginx.Host(), files, 4);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  EXPECT_EQ(owner.cause, StopCause::kUnspecified);
  ExpectFinalFiles(dir, files);
  EXPECT_EQ(owner.executable, dir / "run me");
}

TEST(CMultiFileDownloader, AllPresentMakesNoConnection) {
  TempDir dir;
  RangeServer server;
  // A file of no bytes is as present as any other.
  std::vector<GameFile> files = {
      {"a.bin", PatternBytes(500000, 4)}, {"empty.cfg", ""}, {"b.bin", "hello"}};
  Game game(server.Host(), files);
  for (const GameFile& f : files) ASSERT_TRUE(WriteFileBytes(dir / f.name, f.content));
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(dir / "empty.cfg", old);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  EXPECT_EQ(owner.foundAtStart, game.info.m_nTotalSize);
  EXPECT_EQ(server.Connections(), 0u);
  ExpectFinalFiles(dir, files);
  // Not made again: still a day old (a time set comes back at the file
  // system's precision, not always to the nanosecond).
  EXPECT_LT(std::chrono::abs(std::filesystem::last_write_time(dir / "empty.cfg") - old),
            std::chrono::minutes(1));
}

// The check pass alone, as a verify runs it: what is on disk is told,
// nothing is fetched, nothing follows the pass's message.
TEST(CMultiFileDownloader, CheckOnlyPassTellsWhatIsThereAndFetchesNothing) {
  TempDir dir;
  RangeServer server;
  const std::string big = PatternBytes(600000, 5);
  std::string changed = big;
  changed[300000] = static_cast<char>(changed[300000] ^ 1);  // outside the sampled digest
  std::vector<GameFile> files = {{"good.bin", "hello"},
                                 {"changed.bin", big, false, Sha256Of(big)},
                                 {"missing.bin", PatternBytes(1000, 6)}};
  Game game(server.Host(), files);
  ASSERT_TRUE(WriteFileBytes(dir / "good.bin", "hello"));
  ASSERT_TRUE(WriteFileBytes(dir / "changed.bin", changed));
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.StartCheckOnly(&owner, game.info, dir.Path()));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return !owner.messages.empty(); }, 30000));
  platform::RunUiLoopUntil([] { return false; }, 300);
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}}));
  EXPECT_EQ(downloader.GetCheckedFiles(), 3u);
  EXPECT_EQ(downloader.GetCheckedBytes(), game.info.m_nTotalSize);
  InstalledGameCounts counts = CountCheckedFiles(dir.Path(), downloader.Files());
  EXPECT_EQ(counts.good, 1u);
  EXPECT_EQ(counts.damaged, 1u);
  EXPECT_EQ(counts.missing, 1u);
  EXPECT_EQ(counts.fetchBytes, 601000u);
  EXPECT_EQ(server.Connections(), 0u);
  EXPECT_EQ(ReadFileBytes(dir / "changed.bin"), changed);  // a download replaces it, not a check
  downloader.Reset();
  EXPECT_EQ(downloader.GetCheckedFiles(), 0u);
}

// Places the complete file second, so the check has to go on past the first missing one to find
// it.
TEST(CMultiFileDownloader, CompleteFileAfterAMissingOneIsSkipped) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = {{"missing.bin", PatternBytes(3 * kMiB + 1, 5)},
                                 {"present.bin", PatternBytes(kMiB, 6)}};
  for (const GameFile& f : files) server.AddFile("/game/" + f.name, f.content);
  Game game(server.Host(), files, 4);
  ASSERT_TRUE(WriteFileBytes(dir / "present.bin", files[1].content));
  // A partial file of the missing one made for another size is thrown away.
  {
    // `other` is destroyed at the end of this block, before Start opens the folder. It records a
    // size of 12345, while missing.bin has 3 * 1048576 + 1 = 3145729 bytes, so nothing of it may
    // be resumed.
    CSplitDownloadInfo other;
    ASSERT_TRUE(other.Init(dir / "missing.bin.vantexo", 12345, "x", 1, true));
  }
  Owner owner;
  CMultiFileDownloader downloader;
  // Slow pieces keep the download going while the test looks at it: the
  // end would reset the downloader and its counts.
  server.SetPieceDelayUs(20000);
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return !owner.messages.empty(); }, 10000));
  // Exactly the size of present.bin: the mismatched partial file adds nothing.
  EXPECT_EQ(owner.foundAtStart, kMiB);
  // The first missing file has been started: the present one counts whole.
  EXPECT_GE(downloader.GetCurrentBytes(), kMiB);
  // The state in mid-download has been checked, so the rest may run at full speed.
  server.SetPieceDelayUs(0);
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  ExpectFinalFiles(dir, files);
  for (const std::string& range : server.RangeLines())
    EXPECT_NE(range, "") << "one-range requests only";
  EXPECT_EQ(server.BodyBytesSent(), files[0].content.size());  // the present file was not fetched
}

// The last argument of Start is true here, which asks for a download from the beginning whatever
// is on disk.
TEST(CMultiFileDownloader, FreshStartDownloadsAgainOverAFinalFile) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = {{"a.bin", PatternBytes(2 * kMiB + 3, 7)}};
  server.AddFile("/game/a.bin", files[0].content);
  Game game(server.Host(), files, 3);
  ASSERT_TRUE(WriteFileBytes(dir / "a.bin", files[0].content));  // correct, but not looked at
  ASSERT_TRUE(WriteFileBytes(dir / "a.bin.vantexo2", "stale"));
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), true));
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  // The file held the right content before the start, so its content afterwards proves nothing.
  // Only the 2097155 bytes sent show that it was fetched again.
  EXPECT_EQ(server.BodyBytesSent(), files[0].content.size());
  ExpectFinalFiles(dir, files);
}

TEST(CMultiFileDownloader, ResetDuringTheCheckPassSendsNothing) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files;
  // Many small files make the check pass long enough for Reset to come while it is still at work.
  for (int i = 0; i < 3000; ++i) files.push_back({"f" + std::to_string(i), "content"});
  Game game(server.Host(), files);
  for (const GameFile& f : files) ASSERT_TRUE(WriteFileBytes(dir / f.name, f.content));
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  downloader.Reset();
  // The loop has not run since Start, so a message queued before Reset would be delivered here.
  // Waiting in vain for 300 ms shows that Reset drops it.
  EXPECT_FALSE(platform::RunUiLoopUntil([&] { return !owner.messages.empty(); }, 300));
  EXPECT_TRUE(platform::PathExists(dir / files.back().name)) << "the pass stopped early";
  EXPECT_EQ(downloader.GetWorkerCount(), 0u);
}

TEST(CMultiFileDownloader, StopAndStartAgainResumesFromThePartialFile) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = {{"big.bin", PatternBytes(16 * kMiB + 99, 8)}};
  server.AddFile("/game/big.bin", files[0].content);
  server.SetPieceDelayUs(3000);
  Game game(server.Host(), files, 6);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  // Stops well inside the file: more than 5 MiB of 16 MiB + 99 bytes have arrived, so there is
  // something to resume and something left to fetch.
  ASSERT_TRUE(
      platform::RunUiLoopUntil([&] { return downloader.GetCurrentBytes() > 5 * kMiB; }, 60000));
  downloader.Reset();
  platform::RunUiLoopUntil([] { return false; }, 100);  // anything still queued is dropped
  // Reset called from outside sends no kind 1; the owner that stops a download gets no end message
  // for it.
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}}));
  uint64_t size = 0, done = 0;
  std::string tag;
  // `done` comes from the partial file itself and not from GetCurrentBytes, because the next run
  // can only build on what the file records.
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(dir / "big.bin.vantexo", size, done, tag));

  server.SetPieceDelayUs(0);
  ASSERT_TRUE(server.WaitUntilIdle(10000));  // no piece of the stopped run counted below
  server.ResetCounters();
  // Without this the wait below would end at once on the old kind 0 message.
  owner.messages.clear();
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(platform::RunUiLoopUntil([&] { return !owner.messages.empty(); }, 10000));
  EXPECT_EQ(owner.foundAtStart, done);
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  // The second run fetches just the gap. If `done` were 5242880, that would be 16777315 - 5242880
  // = 11534435 bytes.
  EXPECT_EQ(server.BodyBytesSent(), files[0].content.size() - done);
  ExpectFinalFiles(dir, files);
}

TEST(CMultiFileDownloader, FailuresAndRefusals) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = {{"gone.bin", "not on the server"}};
  Owner owner;
  CMultiFileDownloader downloader;
  // A game without files is refused by the return value of Start. No message follows, as the exact
  // list checked after the first accepted start confirms, since `messages` is not cleared in
  // between.
  CGameInfo empty;
  EXPECT_FALSE(downloader.Start(&owner, empty, dir.Path(), false));
  Game noAddress(server.Host(), files);
  noAddress.info.m_dwAddress = 0;
  EXPECT_FALSE(downloader.Start(&owner, noAddress.info, dir.Path(), false));
  EXPECT_EQ(downloader.GetWorkerCount(), 0u);

  Game game(server.Host(), files);
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  // Gives a second end message, if one were sent, the time to reach the owner before the list is
  // compared.
  platform::RunUiLoopUntil([] { return false; }, 100);
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 1}}));  // once: Reset drops the rest
  EXPECT_EQ(owner.cause, StopCause::kRefused);                        // the probe got 404

  owner.messages.clear();
  // The folder is not created by the downloader. The file is still absent from the server, yet the
  // cause is now the write failure, so the local problem is what gets reported.
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir / "missing-folder", false));
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 1}}));
  EXPECT_EQ(owner.cause, StopCause::kWriteFailed);  // nowhere to write
}

}  // namespace

namespace {

TEST(CMultiFileDownloader, FolderNamedLikeAGameFileIsLeftAlone) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = {{"data", PatternBytes(5000, 9)}};
  server.AddFile("/game/data", files[0].content);
  ASSERT_TRUE(std::filesystem::create_directory(dir / "data"));
  // A file inside the folder shows whether the folder was removed or replaced to make room for the
  // download.
  ASSERT_TRUE(WriteFileBytes(dir / "data/keep.txt", "mine"));
  Game game(server.Host(), files);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(ReadFileBytes(dir / "data/keep.txt"), "mine");
  // The file cannot take its name: the download failed, and says so.
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 3}}));
  EXPECT_EQ(owner.cause, StopCause::kFinishFailed);
  // The download itself is done; it stays under its finished name.
  EXPECT_TRUE(ReadFileBytes(dir / "data.vantexo2") == files[0].content);
}

// Both downloads succeed but want the same final name, so the failure belongs to the finish (code
// 3) and neither of them may take the name.
TEST(CMultiFileDownloader, TwoFilesOfOneNameFailTheFinish) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = {{"a/same.bin", "first"}, {"b/same.bin", "second"}};
  for (const GameFile& f : files) server.AddFile("/game/" + f.name, f.content);
  Game game(server.Host(), files);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages.back(), (Message{1, 3}));
  EXPECT_EQ(owner.cause, StopCause::kFinishFailed);
  EXPECT_FALSE(platform::PathExists(dir / "same.bin"));
}

// The player's game: an older version of each file under its final name.
struct InstalledGame {
  TempDir dir;
  RangeServer server;
  // Old and new versions have equal sizes, 6 MiB + 5 bytes and 19 bytes, so a check by size alone
  // would take the installed files for the new ones.
  std::vector<GameFile> files = {{"world.pak", PatternBytes(6 * kMiB + 5, 21)},
                                 {"play.sh", "#!/bin/sh\necho new\n", true}};
  std::vector<std::string> installed = {PatternBytes(6 * kMiB + 5, 22), "#!/bin/sh\necho old\n"};
  // Must stay below `server` and `files`: members are initialized in order of declaration, and
  // this one reads both.
  Game game{server.Host(), files, 4};

  InstalledGame() {
    for (const GameFile& f : files) server.AddFile("/game/" + f.name, f.content);
    // EXPECT and not ASSERT, because ASSERT macros return from the function and cannot be used in
    // a constructor.
    for (size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(WriteFileBytes(dir / files[i].name, installed[i]));
  }
  // Leaves .vantexo out on purpose of its checks: a partial new copy may lie beside the installed
  // files, but no .vantexo2 may.
  void ExpectInstalledBack() {
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(ReadFileBytes(dir / files[i].name) == installed[i]) << files[i].name;
      EXPECT_FALSE(platform::PathExists(dir / (files[i].name + ".vantexo2"))) << files[i].name;
    }
  }
};

TEST(CMultiFileDownloader, InstalledGameSurvivesADownloadThatDoesNotFinish) {
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped half-way" : "failed");
    InstalledGame g;
    g.server.SetPieceDelayUs(2000);
    // Replies without a Content-Range make the transfer fail, which gives the second way of not
    // finishing.
    if (!stop) g.server.SetLie(RangeServer::Lie::kNoContentRange);
    Owner owner;
    CMultiFileDownloader downloader;
    ASSERT_TRUE(downloader.Start(&owner, g.game.info, g.dir.Path(), false));
    if (stop) {
      ASSERT_TRUE(
          platform::RunUiLoopUntil([&] { return downloader.GetCurrentBytes() > 2 * kMiB; }, 60000));
      EXPECT_TRUE(ReadFileBytes(g.dir / "world.pak") ==
                  g.installed[0]);  // in place while it downloads
      // The loop does not run between this and the checks, so the installed files must be in place
      // by the time Reset returns.
      downloader.Reset();
    } else {
      ASSERT_TRUE(RunUntilEnded(owner));
      EXPECT_EQ(owner.cause, StopCause::kTransferFailed);
    }
    g.ExpectInstalledBack();
    EXPECT_TRUE(platform::PathExists(g.dir / "world.pak.vantexo"));  // the new copy resumes later
  }
}

// A finished copy without its final file (left by an older launcher that
// moved the installed file aside, or planted): it takes the final name only
// once verified. A wrong one never shows under the final name, even for a
// moment, and is deleted; a right one goes back at once; a fresh start
// deletes either.
TEST(CMultiFileDownloader, FinishedCopyWithoutItsFinalFileIsVerifiedFirst) {
  struct Case {
    const char* what;
    bool right;
    bool fresh;
  };
  for (const Case& c :
       {Case{"wrong copy", false, false}, Case{"wrong copy, fresh start", false, true},
        Case{"right copy, fresh start", true, true}, Case{"right copy", true, false}}) {
    SCOPED_TRACE(c.what);
    InstalledGame g;
    for (size_t i = 0; i < g.files.size(); ++i) {
      const GameFile& f = g.files[i];
      ASSERT_TRUE(platform::RemoveFile(g.dir / f.name));
      ASSERT_TRUE(
          WriteFileBytes(g.dir / (f.name + ".vantexo2"), c.right ? f.content : g.installed[i]));
    }
    g.server.SetPieceDelayUs(500);
    // Watches the final names while the download runs.
    std::atomic<bool> watching{true}, wrongSeen{false};
    std::thread watcher([&] {
      while (watching) {
        for (size_t i = 0; i < g.files.size(); ++i) {
          std::string bytes = ReadFileBytes(g.dir / g.files[i].name);
          if (!bytes.empty() && bytes != g.files[i].content) wrongSeen = true;
        }
      }
    });
    Owner owner;
    CMultiFileDownloader downloader;
    ASSERT_TRUE(downloader.Start(&owner, g.game.info, g.dir.Path(), c.fresh));
    ASSERT_TRUE(RunUntilEnded(owner));
    watching = false;
    watcher.join();
    EXPECT_FALSE(wrongSeen);
    EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
    ExpectFinalFiles(g.dir, g.files);
    // A right copy is used unless a fresh start threw it away.
    uint64_t fetched = c.right && !c.fresh ? 0 : g.game.info.m_nTotalSize;
    EXPECT_EQ(g.server.BodyBytesSent(), fetched);
  }
}

TEST(CMultiFileDownloader, CutFileLeftBeforeItsRenameIsTakenAsFinished) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = {{"big.bin", PatternBytes(5 * kMiB + 1, 23)}};
  files[0].sha256 = Sha256Of(files[0].content);
  server.AddFile("/game/big.bin", files[0].content);
  Game game(server.Host(), files);
  // The partial name holds exactly the 5242881 bytes of the game file and nothing more. With its
  // SHA-256 known, the whole file is taken as found and only the rename remains, so no body byte
  // is requested.
  ASSERT_TRUE(WriteFileBytes(dir / "big.bin.vantexo", files[0].content));
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  EXPECT_EQ(owner.foundAtStart, files[0].content.size());
  EXPECT_EQ(server.BodyBytesSent(), 0u);
  ExpectFinalFiles(dir, files);
}

TEST(CMultiFileDownloader, ProgramIsPutInPlaceRunnable) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = {{"run.sh", "#!/bin/sh\n", true}, {"data.bin", "data"}};
  for (const GameFile& f : files) server.AddFile("/game/" + f.name, f.content);
  Game game(server.Host(), files);
  // The mask belongs to the whole process, so it also applies to files made by the downloader's
  // threads. It is set before Start and put back after the end.
  mode_t mask = ::umask(027);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  ::umask(mask);
  EXPECT_EQ(owner.messages.back(), (Message{1, 0}));
  auto mode = [&](const std::string& name) {
    return static_cast<unsigned>(std::filesystem::status(dir / name).permissions());
  };
  // The usual modes less the mask: 0777 without 027 is 0750 for the program, and 0666 without 027
  // is 0640 for the data.
  EXPECT_EQ(mode("run.sh"), 0750u);
  EXPECT_EQ(mode("data.bin"), 0640u);
}

TEST(CMultiFileDownloader, DownloadLargerThanTheFreeSpaceDoesNotStart) {
  SmallDisk disk(2 * kMiB);
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount a small file system";
  RangeServer server;
  std::vector<GameFile> files = {{"big.bin", PatternBytes(3 * kMiB, 24)}};
  server.AddFile("/game/big.bin", files[0].content);
  Game game(server.Host(), files);
  std::vector<std::string> lines;
  // The sink refers to the local `lines`, so it is taken out again before the checks and before
  // `lines` goes out of scope.
  SetTraceSink([&](const std::string& line) { lines.push_back(line); });
  Owner owner;
  CMultiFileDownloader downloader;
  // Start still returns true; the lack of space is reported through the messages like other
  // failures.
  ASSERT_TRUE(downloader.Start(&owner, game.info, disk.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  SetTraceSink(nullptr);
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 1}}));
  EXPECT_EQ(owner.cause, StopCause::kNoSpace);
  // Neither a GET nor a HEAD was made, so the space check comes before the first request.
  EXPECT_EQ(server.Requests() + server.HeadRequests(), 0u);
  EXPECT_FALSE(platform::PathExists(disk / "big.bin.vantexo"));
  // The content is 3 * 1048576 = 3145728 bytes, so the expected figure asks for 8192 bytes beyond
  // it. The text may stand anywhere in a trace line.
  bool told = false;
  for (const auto& line : lines)
    told |= line.find("not enough free space: 3153920 bytes needed") == 0 ||
            line.find("not enough free space: 3153920 bytes needed") != std::string::npos;
  EXPECT_TRUE(told);
}

}  // namespace

namespace {

// Files of sizes around the block boundaries, behind one larger one.
std::vector<GameFile> SmallFiles(size_t count) {
  std::vector<GameFile> files = {{"lead.pak", PatternBytes(3 * kMiB + 11, 30)}};
  const size_t sizes[] = {1, 4096, 65536, 100000, kMiB, kMiB + 1};
  for (size_t i = 0; i < count; ++i) {
    files.push_back({"s" + std::to_string(i) + ".dat",
                     PatternBytes(sizes[i % std::size(sizes)], static_cast<uint32_t>(40 + i))});
  }
  return files;
}

size_t PartialFilesIn(const TempDir& dir) {
  size_t partial = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    partial += entry.path().extension() == ".vantexo";
  return partial;
}

TEST(CMultiFileDownloader, SmallFilesShareTheWorkersAndTheirConnections) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = SmallFiles(60);
  for (const GameFile& f : files) server.AddFile("/game/" + f.name, f.content);
  const uint32_t workers = 6;
  Game game(server.Host(), files, workers);
  server.SetPieceDelayUs(300);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  size_t mostInFlight = 0;
  ASSERT_TRUE(platform::RunUiLoopUntil(
      [&] {
        mostInFlight = std::max(mostInFlight, PartialFilesIn(dir));
        return owner.Ended();
      },
      60000));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  EXPECT_EQ(owner.bytesAtEnd, game.info.m_nTotalSize);
  ExpectFinalFiles(dir, files);
  EXPECT_EQ(server.BodyBytesSent(), game.info.m_nTotalSize);  // nothing fetched twice
  // Kept-alive connections serve file after file: one per worker, and one
  // partial file per file in flight, several at once but never more files
  // than workers.
  EXPECT_LE(server.Connections(), workers);
  EXPECT_EQ(server.HeadRequests(), 0u);  // the document gives the sizes
  EXPECT_GE(mostInFlight, 2u);
  EXPECT_LE(mostInFlight, workers);
}

TEST(CMultiFileDownloader, StopWithSeveralFilesInFlightResumesEachWhereItGot) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files;
  for (int i = 0; i < 12; ++i)
    files.push_back({"p" + std::to_string(i) + ".dat", PatternBytes(600000, 60 + i)});
  for (const GameFile& f : files) server.AddFile("/game/" + f.name, f.content);
  const uint32_t workers = 4;
  Game game(server.Host(), files, workers);
  // Each worker's first file breaks off after `got` bytes and its next
  // request is held: the stop comes with every file in flight part-way
  // through its only block, all it received written and counted (whatever
  // the speed of the machine or of its file system).
  const uint64_t got = 300000;
  server.DropAfter(got, workers);
  server.HoldResponses(true);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(platform::RunUiLoopUntil(
      [&] { return downloader.GetCurrentBytes() == workers * got; }, 60000));
  downloader.Reset();
  platform::RunUiLoopUntil([] { return false; }, 100);
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}}));
  // Every file in flight kept what it had, its partly written block
  // included; no other file was begun.
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    std::string partial = dir / (files[i].name + ".vantexo");
    uint64_t size = 0, done = 0;
    std::string tag;
    if (i < workers) {
      ASSERT_TRUE(CSplitDownloadInfo::Inspect(partial, size, done, tag));
      EXPECT_EQ(size, files[i].content.size());
      EXPECT_EQ(done, got);
    } else {
      EXPECT_FALSE(platform::PathExists(partial));
    }
  }

  server.HoldResponses(false);
  ASSERT_TRUE(server.WaitUntilIdle(10000));
  server.ResetCounters();
  owner.messages.clear();
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}}));
  EXPECT_EQ(owner.foundAtStart, workers * got);
  EXPECT_EQ(server.BodyBytesSent(), game.info.m_nTotalSize - workers * got);
  ExpectFinalFiles(dir, files);
}

TEST(CMultiFileDownloader, FileRefusedAmongManyEndsTheGameAndNoFurtherFileStarts) {
  TempDir dir;
  RangeServer server;
  std::vector<GameFile> files = {{"gone.bin", PatternBytes(5000, 70)}};  // not on the server
  for (int i = 0; i < 200; ++i) files.push_back({"f" + std::to_string(i), PatternBytes(3000, i)});
  for (size_t i = 1; i < files.size(); ++i)
    server.AddFile("/game/" + files[i].name, files[i].content);
  Game game(server.Host(), files, 8);
  server.SetPieceDelayUs(20000);
  Owner owner;
  CMultiFileDownloader downloader;
  ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
  ASSERT_TRUE(RunUntilEnded(owner));
  platform::RunUiLoopUntil([] { return false; }, 100);
  EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 1}}));
  EXPECT_EQ(owner.cause, StopCause::kRefused);
  // The files begun meanwhile, no more: far from the 200.
  EXPECT_LE(server.HeadRequests(), 2u * 8u);
  for (const GameFile& f : files) EXPECT_FALSE(platform::PathExists(dir / f.name)) << f.name;
}

}  // namespace

namespace {

// Games whose files are named like the copies of others ("y" beside
// "y.vantexo2", "x" beside "x.vantexo"): each file's copies are named
// apart, so every file is downloaded once, and a second run finds the game
// complete and fetches nothing.
TEST(CMultiFileDownloader, FilesNamedLikeTheCopiesOfOthersInstallAndStayInstalled) {
  const std::vector<std::vector<std::string>> games = {
      {"y", "y.vantexo2"},
      {"x", "x.vantexo"},
      {"z", "z.vantexo", "z.vantexo2", "z~1.vantexo"},
      {"w.vantexo2", "w"}};
  uint64_t seed = 40;
  for (const auto& names : games) {
    SCOPED_TRACE(names[0] + " and " + names[1]);
    TempDir dir;
    RangeServer server;
    std::vector<GameFile> files;
    for (const std::string& name : names) files.push_back({name, PatternBytes(kMiB + 7, ++seed)});
    for (const GameFile& f : files) server.AddFile("/game/" + f.name, f.content);
    Game game(server.Host(), files, 4);
    for (int run = 0; run < 2; ++run) {
      Owner owner;
      CMultiFileDownloader downloader;
      ASSERT_TRUE(downloader.Start(&owner, game.info, dir.Path(), false));
      ASSERT_TRUE(RunUntilEnded(owner));
      EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 0}})) << "run " << run;
      for (const GameFile& f : files)
        EXPECT_TRUE(ReadFileBytes(dir / f.name) == f.content) << f.name;
      EXPECT_EQ(server.BodyBytesSent(), game.info.m_nTotalSize) << "run " << run;
    }
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      ++entries;
    EXPECT_EQ(entries, files.size());  // no copy left behind
  }
}

// What the folder cannot hold is told before any transfer, with its cause:
// a file larger than a partial file can track, a name whose copies are too
// long for the file system, more than the free space.
TEST(CMultiFileDownloader, WhatTheFolderCannotHoldIsRefusedBeforeAnyTransfer) {
  SmallDisk disk(2 * kMiB);
  struct Case {
    const char* what;
    std::string name;
    uint64_t size;
    bool onSmallDisk;
    StopCause cause;
    std::string traced;
  };
  const Case cases[] = {
      {"over 32 GiB", "huge.bin", (32ull << 30) + 1, false, StopCause::kFileTooLarge,
       "huge.bin is too large: 34359738369 bytes, at most 34359738368 can be downloaded"},
      {"exactly 32 GiB fits the layout", "edge.bin", 32ull << 30, true, StopCause::kNoSpace,
       "not enough free space"},
      {"255-byte name", std::string(255, 'n'), 5, false, StopCause::kNameTooLong,
       "has 264 bytes, at most 255 fit"},
      {"246-byte name fits", std::string(246, 'm'), 3 * kMiB, true, StopCause::kNoSpace,
       "not enough free space: 3153920 bytes needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.onSmallDisk && !disk.Mounted()) continue;
    TempDir dir;
    RangeServer server;
    Game game(server.Host(), {{c.name, "x"}});
    game.info.m_files[0]->m_nSize = c.size;
    game.info.m_nTotalSize = c.size;
    std::vector<std::string> lines;
    SetTraceSink([&](const std::string& line) { lines.push_back(line); });
    Owner owner;
    CMultiFileDownloader downloader;
    ASSERT_TRUE(
        downloader.Start(&owner, game.info, c.onSmallDisk ? disk.Path() : dir.Path(), false));
    ASSERT_TRUE(RunUntilEnded(owner));
    SetTraceSink(nullptr);
    EXPECT_EQ(owner.messages, (std::vector<Message>{{0, 0}, {1, 1}}));
    EXPECT_EQ(owner.cause, c.cause);
    EXPECT_EQ(server.Connections(), 0u);
    bool traced = false;
    for (const std::string& line : lines)
      traced = traced || line.find(c.traced) != std::string::npos;
    EXPECT_TRUE(traced) << c.traced;
  }
}

}  // namespace
