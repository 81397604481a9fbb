// The command-line front end, run as a real process against nginx.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "DownloadTestData.h"
#include "platform/files.h"
#include "support/LoopDisk.h"
#include "support/NginxServer.h"
#include "support/Process.h"
#include "support/RangeServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TempDir.h"
#include "support/TestTls.h"

namespace {

std::string GameDocument(const std::string& host,
                         const std::vector<std::pair<std::string, std::string>>& files,
                         const std::string& www, int workers = 16,
                         const std::string& ip = "127.0.0.1") {
  std::string doc = "<config result=\"0\" id=\"5\" session=\"" + std::to_string(workers) +
                    "\" status=\"Y\">\n  <files host=\"" + host + "\"" +
                    (ip.empty() ? "" : " ip=\"" + ip + "\"") + ">\n";
  for (const auto& [name, content] : files) {
    doc += "    <file url=\"/" + name + "\" md5=\"" + DigestOfFile(www + "/" + name) +
           "\" length=\"" + std::to_string(content.size()) + "\"/>\n";
  }
  return doc + "  </files>\n</config>\n";
}

TEST(VantexorFetch, KilledAtRandomMomentsAndRestartedEndsWithTheExactFiles) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www, dir;
  std::vector<std::pair<std::string, std::string>> files = {
      {"one.pak", PatternBytes(24 * kMiB + 17, 11)}, {"two.pak", PatternBytes(6 * kMiB, 12)}};
  for (const auto& [name, content] : files) ASSERT_TRUE(WriteFileBytes(www / name, content));
  NginxServer nginx;
  // nginx lets the first second's worth of a response through at once, so
  // 512 KB/s for 1 MiB ranges on 16 connections: about three seconds in all.
  ASSERT_TRUE(nginx.Start(www.Path(), "512k"));
  ASSERT_TRUE(WriteFileBytes(dir / "game.xml", GameDocument(nginx.Host(), files, www.Path())));
  std::string target = dir / "game";

  std::mt19937 random(std::random_device{}());
  int kills = 0;
  for (int run = 0; run < 20; ++run) {
    ChildProcess fetch;
    ASSERT_TRUE(fetch.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", target}));
    if (kills < 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 400));
      if (fetch.Running()) {
        fetch.Signal(SIGKILL);
        ASSERT_TRUE(fetch.Wait(10000));
        EXPECT_EQ(fetch.ExitCode(), 128 + SIGKILL);
        ++kills;
        continue;
      }
    }
    ASSERT_TRUE(fetch.Wait(120000));
    ASSERT_EQ(fetch.ExitCode(), 0) << fetch.Err();
    break;
  }
  EXPECT_GE(kills, 3);
  for (const auto& [name, content] : files) {
    EXPECT_TRUE(ReadFileBytes(target + "/" + name) == content) << name;
  }
  for (const auto& entry : std::filesystem::directory_iterator(target)) {
    EXPECT_EQ(entry.path().extension(), ".pak") << entry.path();
  }
}

TEST(VantexorFetch, KilledWithManySmallFilesInFlightEndsWithTheExactFiles) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www, dir;
  std::vector<std::pair<std::string, std::string>> files;
  const size_t sizes[] = {1, 4096, 65536, 300000, kMiB + 5};
  for (uint32_t i = 0; i < 150; ++i)
    files.push_back({"s" + std::to_string(i) + ".dat", PatternBytes(sizes[i % 5], 100 + i)});
  for (const auto& [name, content] : files) ASSERT_TRUE(WriteFileBytes(www / name, content));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path(), "512k"));  // a few seconds in all, kills in between
  ASSERT_TRUE(WriteFileBytes(dir / "game.xml", GameDocument(nginx.Host(), files, www.Path(), 8)));
  const std::string target = dir / "game";
  auto partialFiles = [&] {
    size_t partial = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(target, error))
      partial += entry.path().extension() == ".vantexo";
    return partial;
  };
  // Each kill comes while several files are in flight, each partial file
  // with its own state; the last run finishes the game.
  int kills = 0;
  for (; kills < 3; ++kills) {
    ChildProcess fetch;
    ASSERT_TRUE(fetch.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", target}));
    // Past the check pass (the partial files of the last run are there
    // from the start).
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fetch.Running() && partialFiles() < 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fetch.Running()) << "finished before a kill: " << fetch.Err();
    fetch.Signal(SIGKILL);
    ASSERT_TRUE(fetch.Wait(10000));
  }
  ChildProcess last;
  ASSERT_TRUE(last.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", target}));
  ASSERT_TRUE(last.Wait(120000));
  ASSERT_EQ(last.ExitCode(), 0) << last.Err();
  EXPECT_GE(kills, 3);
  for (const auto& [name, content] : files)
    EXPECT_TRUE(ReadFileBytes(target + "/" + name) == content) << name;
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(target)) {
    EXPECT_EQ(entry.path().extension(), ".dat") << entry.path();
    ++entries;
  }
  EXPECT_EQ(entries, files.size());
}

TEST(VantexorFetch, EachKillCostsAtMostAboutTwoSecondsOfTransferPerWorker) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www, dir;
  const int workers = 8;
  const double rate = 300000;  // bytes per second per connection
  std::vector<std::pair<std::string, std::string>> files = {
      {"big.pak", PatternBytes(40 * kMiB + 5, 14)}};
  ASSERT_TRUE(WriteFileBytes(www / "big.pak", files[0].second));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path(), "300k"));
  ASSERT_TRUE(
      WriteFileBytes(dir / "game.xml", GameDocument(nginx.Host(), files, www.Path(), workers)));
  std::string target = dir / "game";

  std::mt19937 random(std::random_device{}());
  int kills = 0;
  bool done = false;
  while (kills < 30 && !done) {
    ChildProcess fetch;
    ASSERT_TRUE(fetch.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", target}));
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 1300));
    if (fetch.Running()) {
      fetch.Signal(SIGKILL);
      ASSERT_TRUE(fetch.Wait(10000));
      ++kills;
    } else {
      ASSERT_TRUE(fetch.Wait(1000));
      ASSERT_EQ(fetch.ExitCode(), 0) << fetch.Err();
      done = true;
    }
  }
  if (!done) {
    ChildProcess fetch;
    ASSERT_TRUE(fetch.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", target}));
    ASSERT_TRUE(fetch.Wait(110000));
    ASSERT_EQ(fetch.ExitCode(), 0) << fetch.Err();
  }
  EXPECT_TRUE(ReadFileBytes(target + "/big.pak") == files[0].second);
  ASSERT_GE(kills, 10);
  // What the server sent beyond the file once: the transfers each kill threw
  // away, and what was still on its way to the killed process.
  const double perKill =
      (static_cast<double>(nginx.BodyBytesSent()) - files[0].second.size()) / kills;
  std::printf("re-fetched per kill: %.0f bytes over %d kills (%d workers at %.0f B/s)\n", perKill,
              kills, workers, rate);
  EXPECT_LE(perKill, workers * (2.2 * rate + 262144)) << nginx.BodyBytesSent();
}

TEST(VantexorFetch, KillBetweenTheCutAndTheRenameFetchesNothingAgain) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  TempDir www, dir;
  std::vector<std::pair<std::string, std::string>> files = {
      {"one.pak", PatternBytes(3 * kMiB + 9, 15)}};
  ASSERT_TRUE(WriteFileBytes(www / "one.pak", files[0].second));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path()));
  ASSERT_TRUE(WriteFileBytes(dir / "game.xml", GameDocument(nginx.Host(), files, www.Path(), 4)));
  std::string target = dir / "game";
  // The first rename of a fresh download is the finished file's: the
  // process is killed as it asks for it, with the file cut to its size.
  ChildProcess killed;
  ASSERT_TRUE(killed.Start({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
                            "inject=rename,renameat,renameat2:signal=SIGKILL:when=1",
                            VANTEXOR_FETCH, "--quiet", dir / "game.xml", target}));
  ASSERT_TRUE(killed.Wait(60000));
  EXPECT_NE(killed.ExitCode(), 0);
  ASSERT_EQ(std::filesystem::file_size(target + "/one.pak.vantexo"), files[0].second.size());
  uint64_t sent = nginx.BodyBytesSent();

  ChildProcess again;
  ASSERT_TRUE(again.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", target}));
  ASSERT_TRUE(again.Wait(60000));
  EXPECT_EQ(again.ExitCode(), 0) << again.Err();
  EXPECT_EQ(nginx.BodyBytesSent(), sent);  // nothing fetched again
  EXPECT_TRUE(ReadFileBytes(target + "/one.pak") == files[0].second);
  EXPECT_FALSE(std::filesystem::exists(target + "/one.pak.vantexo"));
}

TEST(VantexorFetch, AStoppedLargeFileResumesOnTheSpaceItHoldsAlthoughLittleIsLeftBesideIt) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  LoopDisk disk(256 * kMiB);
  if (!disk.Mounted()) GTEST_SKIP() << "no ext4 disk of its own (mkfs.ext4 and mount)";
  TempDir www, dir;
  std::vector<std::pair<std::string, std::string>> files = {
      {"big.pak", PatternBytes(48 * kMiB + 3, 23)}};
  ASSERT_TRUE(WriteFileBytes(www / "big.pak", files[0].second));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path(), "2m"));  // 16 MB/s on 8 connections
  ASSERT_TRUE(WriteFileBytes(dir / "game.xml", GameDocument(nginx.Host(), files, www.Path(), 8)));
  std::string target = disk / "game";
  ChildProcess first;
  ASSERT_TRUE(first.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", target}));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  first.Signal(SIGKILL);
  ASSERT_TRUE(first.Wait(10000));
  ASSERT_EQ(first.ExitCode(), 128 + SIGKILL);
  // The file holds its place on the disk: with less room left beside it
  // than it still misses, it still fits.
  int64_t free = platform::FreeDiskBytes(disk.Path());
  ASSERT_GT(free, static_cast<int64_t>(40 * kMiB));
  ASSERT_TRUE(WriteFileBytes(disk / "filler", std::string(free - 8 * kMiB, 'f')));
  ChildProcess again;
  ASSERT_TRUE(again.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", target}));
  ASSERT_TRUE(again.Wait(120000));
  EXPECT_EQ(again.ExitCode(), 0) << again.Err();
  EXPECT_TRUE(ReadFileBytes(target + "/big.pak") == files[0].second);
}

TEST(VantexorFetch, ProgressLineAndExitCodes) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www, dir;
  std::vector<std::pair<std::string, std::string>> files = {{"a.bin", PatternBytes(3 * kMiB, 13)}};
  ASSERT_TRUE(WriteFileBytes(www / "a.bin", files[0].second));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path(), "3m"));
  ASSERT_TRUE(WriteFileBytes(dir / "game.xml", GameDocument(nginx.Host(), files, www.Path())));

  ChildProcess ok;
  ASSERT_TRUE(ok.Start({VANTEXOR_FETCH, dir / "game.xml", dir / "out"}));
  ASSERT_TRUE(ok.Wait(60000));
  EXPECT_EQ(ok.ExitCode(), 0) << ok.Err();
  EXPECT_NE(ok.Err().find("3.0 MiB / 3.0 MiB"), std::string::npos) << ok.Err();
  EXPECT_NE(ok.Err().find("/s  ETA "), std::string::npos) << ok.Err();
  // Not a terminal: whole lines, nothing drawn over.
  EXPECT_EQ(ok.Err().find('\r'), std::string::npos) << ok.Err();

  // The game information can come from the server too.
  ASSERT_TRUE(WriteFileBytes(www / "info.xml", ReadFileBytes(dir / "game.xml")));
  ChildProcess fromUrl;
  ASSERT_TRUE(fromUrl.Start(
      {VANTEXOR_FETCH, "--quiet", "http://" + nginx.Host() + "/info.xml?x=1", dir / "out2"}));
  ASSERT_TRUE(fromUrl.Wait(60000));
  EXPECT_EQ(fromUrl.ExitCode(), 0) << fromUrl.Err();

  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{}, 2},
      {{dir / "missing.xml", dir / "x"}, 3},             // neither a file nor a reachable URL
      {{www / "a.bin", dir / "x"}, 3},                   // not a game information document
      {{"http://127.0.0.1:1/info.xml", dir / "x"}, 6},   // connection refused
      {{"http://name.invalid/info.xml", dir / "x"}, 7},  // name not found
      {{"http://" + nginx.Host() + "/none.xml", dir / "x"}, 9},  // HTTP status
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {VANTEXOR_FETCH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess bad;
    ASSERT_TRUE(bad.Start(argv));
    ASSERT_TRUE(bad.Wait(30000));
    EXPECT_EQ(bad.ExitCode(), c.code) << bad.Err();
  }
}

TEST(VantexorFetch, LimitRateAndStallTimeout) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www, dir;
  std::vector<std::pair<std::string, std::string>> files = {{"a.bin", PatternBytes(3 * kMiB, 14)}};
  ASSERT_TRUE(WriteFileBytes(www / "a.bin", files[0].second));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path()));
  ASSERT_TRUE(WriteFileBytes(dir / "game.xml", GameDocument(nginx.Host(), files, www.Path())));

  // 1 MiB/s from an empty bucket: three seconds at the least.
  auto start = std::chrono::steady_clock::now();
  ChildProcess limited;
  ASSERT_TRUE(
      limited.Start({VANTEXOR_FETCH, "--quiet", "--limit-rate=1M", dir / "game.xml", dir / "out"}));
  ASSERT_TRUE(limited.Wait(60000));
  EXPECT_EQ(limited.ExitCode(), 0) << limited.Err();
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.9);

  // A host that takes the request and never answers.
  ScriptedHttpServer silent;
  silent.AddResponse(
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(files[0].second.size()) + "\r\n\r\n");
  for (int i = 0; i < 40; ++i) silent.Add(ScriptedHttpServer::Script().Stall());
  ASSERT_TRUE(WriteFileBytes(dir / "silent.xml", GameDocument(silent.Host(), files, www.Path())));
  ChildProcess stalled;
  ASSERT_TRUE(stalled.Start(
      {VANTEXOR_FETCH, "--quiet", "--stall-timeout", "1", dir / "silent.xml", dir / "out2"}));
  ASSERT_TRUE(stalled.Wait(60000));
  EXPECT_EQ(stalled.ExitCode(), 13);  // no response
  EXPECT_NE(stalled.Err().find("sent nothing for too long"), std::string::npos) << stalled.Err();
  silent.Stop();

  for (const char* option : {"--limit-rate", "--stall-timeout"}) {
    for (const char* value : {"", "fast", "10X", "-1", "1.5M", "99999999999999999999999"}) {
      std::vector<std::string> argv = {VANTEXOR_FETCH, option, value, dir / "game.xml", dir / "x"};
      ChildProcess usage;
      ASSERT_TRUE(usage.Start(argv));
      ASSERT_TRUE(usage.Wait(30000));
      EXPECT_EQ(usage.ExitCode(), 2) << option << " " << value;
    }
  }
}

}  // namespace

// The whole downloader against hosts of the other networks: one bound to
// ::1 only, and HTTPS with the address given beside the name (the name is
// what the certificate must carry); an expired certificate downloads
// nothing.
TEST(VantexorFetch, Ipv6OnlyAndHttpsHosts) {
  TempDir www;
  std::vector<std::pair<std::string, std::string>> files = {
      {"big.pak", PatternBytes(5 * kMiB + 3, 21)}, {"small.pak", PatternBytes(4000, 22)}};
  for (const auto& [name, content] : files) ASSERT_TRUE(WriteFileBytes(www / name, content));
  struct Case {
    const char* what;
    std::shared_ptr<TestTls> tls;
    bool ipv6;
    std::string ip;
    int exitCode;
  };
  const Case cases[] = {
      {"ipv6 only", nullptr, true, "", 0},
      {"https", TestTls::Make(), false, "127.0.0.1", 0},
      {"https over ipv6", TestTls::Make(), true, "", 0},
      {"expired", TestTls::Make(TestTls::Kind::kExpired), false, "127.0.0.1", 8},  // TLS failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RangeServer server(c.tls, c.ipv6);
    for (const auto& [name, content] : files) server.AddFile("/" + name, content);
    TempDir dir;
    std::string host = c.tls ? "https://" : "";
    host += c.ipv6 ? server.Host() : "localhost:" + std::to_string(server.Port());
    ASSERT_TRUE(WriteFileBytes(dir / "game.xml", GameDocument(host, files, www.Path(), 16, c.ip)));
    ChildProcess fetch;
    ASSERT_TRUE(fetch.Start(
        {VANTEXOR_FETCH, "--quiet", "--cafile", TestTls::CaFile(), dir / "game.xml", dir / "out"}));
    ASSERT_TRUE(fetch.Wait(120000));
    EXPECT_EQ(fetch.ExitCode(), c.exitCode) << fetch.Err();
    for (const auto& [name, content] : files) {
      EXPECT_EQ(ReadFileBytes(dir / ("out/" + name)) == content, c.exitCode == 0) << name;
    }
    if (c.exitCode != 0) {
      EXPECT_EQ(server.Requests(), 0u);
    }
  }
}

namespace {

// A game installed by another user (here root) and downloaded again by a
// player (nobody): the files in place are right but not the player's, so
// their modes cannot be set. The game is complete all the same; the trace
// names each file, and the program, which stays without its execute bit,
// as one that cannot be started.
TEST(VantexorFetch, FilesWhoseModeCannotBeSetStillCompleteTheGame) {
  if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "needs root and setpriv to run the tool as another user";
  TempDir www, dir;
  std::vector<std::pair<std::string, std::string>> files = {{"play.sh", "#!/bin/sh\necho play\n"},
                                                            {"data.pak", PatternBytes(700000, 31)},
                                                            {"new.pak", PatternBytes(300000, 32)}};
  for (const auto& [name, content] : files) ASSERT_TRUE(WriteFileBytes(www / name, content));
  RangeServer server;
  for (const auto& [name, content] : files) server.AddFile("/" + name, content);
  std::string doc = GameDocument(server.Host(), files, www.Path());
  doc.replace(doc.find("url=\"/play.sh\""), 14, "url=\"/play.sh\" execute=\"true\"");
  ASSERT_TRUE(WriteFileBytes(dir / "game.xml", doc));
  const std::string target = dir / "game";
  std::filesystem::create_directory(target);
  // Root's installed copies, readable by all; the folder is the player's.
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(WriteFileBytes(target + "/" + files[i].first, files[i].second));
    ::chmod((target + "/" + files[i].first).c_str(), 0644);
  }
  ::chmod(dir.Path().c_str(), 0755);
  ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);

  ChildProcess fetch;
  ASSERT_TRUE(fetch.Start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                           VANTEXOR_FETCH, "--quiet", "--trace", dir / "game.xml", target}));
  ASSERT_TRUE(fetch.Wait(60000));
  EXPECT_EQ(fetch.ExitCode(), 0) << fetch.Err();
  for (const auto& [name, content] : files)
    EXPECT_TRUE(ReadFileBytes(target + "/" + name) == content) << name;
  EXPECT_NE(fetch.Err().find("mode 644 of " + target + "/data.pak not set"), std::string::npos)
      << fetch.Err();
  EXPECT_NE(fetch.Err().find(target + "/play.sh cannot be made executable"), std::string::npos)
      << fetch.Err();
  // The file the player downloaded takes its mode; nothing else is named.
  EXPECT_EQ(fetch.Err().find("new.pak not set"), std::string::npos);
  EXPECT_EQ(fetch.Err().find("data.pak cannot be made executable"), std::string::npos);
}

}  // namespace
