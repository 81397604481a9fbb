// The publishing tool, run as a real process: its document read back by the
// launcher's own reader and downloaded by vantexor-fetch from nginx.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "DownloadTestData.h"
#include "documents/CGameInfo.h"
#include "downloads/BlockSignature.h"
#include "downloads/GamePublisher.h"
#include "platform/files.h"
#include "support/NginxServer.h"
#include "support/Process.h"

namespace {

// The tests here start the publisher through Publish, which hands back its exit code and both
// output streams as a Published. The document on standard output is then matched as text, parsed
// with CGameInfo, or saved to a file for a real fetch whose results are compared byte for byte.
// The published folder is the one nginx serves, because the tool writes its signature files beside
// the content and the fetch has to find them there. Tests that need nginx skip themselves when it
// is not installed.
struct Published {
  int code = -1;
  std::string out;
  std::string err;
};

// A tool that does not start or does not end within 60 seconds leaves code at -1 and both texts
// empty. No test expects -1, so such a run fails at the caller's check of the code.
Published Publish(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VANTEXOR_PUBLISH};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess tool;
  Published p;
  if (!tool.Start(argv) || !tool.Wait(60000)) return p;
  p = {tool.ExitCode(), tool.Out(), tool.Err()};
  return p;
}

TEST(VantexorPublish, DocumentIsReadBackAndFetchedToIdenticalFiles) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www, dir;
  std::string game = www / "game";
  std::filesystem::create_directories(game + "/extras");
  struct File {
    std::string name;
    std::string content;
    bool execute = false;
  };
  // Two sizes lie on either side of kDigestWholeFileLimit, one byte apart, so an off-by-one at
  // that limit shows up as a wrong digest.
  std::vector<File> files = {
      {"empty", ""},
      {"exact.bin", PatternBytes(kDigestWholeFileLimit, 1)},
      {"over.bin", PatternBytes(kDigestWholeFileLimit + 1, 2)},
      {"my game & \"more\".dat", "a name with blanks, & and quotes"},
      {"100%? #1.dat", "a name with bytes a URL reads"},
      {"run", PatternBytes(5000, 3), true},
  };
  for (const File& f : files) {
    // The modes are set explicitly because the execute flag expected in the document follows them,
    // and the umask must not decide it.
    ASSERT_TRUE(WriteFileBytes(game + "/" + f.name, f.content));
    ::chmod((game + "/" + f.name).c_str(), f.execute ? 0755 : 0644);
  }
  // A file in a subfolder gets no entry. The run still succeeds, but the tool has to name the
  // folder on its error stream.
  ASSERT_TRUE(WriteFileBytes(game + "/extras/skipped.txt", "x"));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path()));
  std::string host = nginx.Host() + "/game/";

  Published p = Publish({"--signatures", "--id=9", "--workers=3", "--ip=127.0.0.1", host, game});
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_NE(p.err.find("extras"), std::string::npos) << p.err;
  CGameInfo info;
  ASSERT_TRUE(info.Read(p.out.c_str(), nullptr)) << info.m_nError << "\n" << p.out;
  EXPECT_EQ(info.m_nId, 9u);
  EXPECT_EQ(info.m_nWorkers, 3u);
  EXPECT_EQ(info.m_bAddressGiven, 1u);
  // In name order, but the empty file never first (a total of 0 after the
  // first entry is refused): it follows the first file with content.
  std::vector<std::string> order = {"100%? #1.dat",           "empty",    "exact.bin",
                                    "my game & \"more\".dat", "over.bin", "run"};
  ASSERT_EQ(info.m_files.size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const CGameFile& entry = *info.m_files[i];
    // The result is dereferenced unchecked, so every name in order must also be in files.
    const File& f = *std::find_if(files.begin(), files.end(),
                                  [&](const File& x) { return x.name == order[i]; });
    SCOPED_TRACE(f.name);
    EXPECT_EQ(entry.m_strUrl, host + EscapeUrlSegment(f.name));
    EXPECT_EQ(entry.m_nSize, f.content.size());
    EXPECT_EQ(entry.m_strDigest,
              f.content.empty() ? "D41D8CD98F00B204E9800998ECF8427E" : DigestOf(f.content));
    EXPECT_EQ(entry.m_strSha256, Sha256Of(f.content));
    EXPECT_EQ(entry.m_bExecute, f.execute ? 1u : 0u);
    if (f.content.empty()) {
      EXPECT_EQ(entry.m_strSignatureUrl, "");
    } else {
      EXPECT_EQ(entry.m_strSignatureUrl, entry.m_strUrl + ".vxsig");
      EXPECT_EQ(ReadFileBytes(game + "/" + f.name + ".vxsig").size(),
                SignatureFileSize(f.content.size()));
    }
  }
  // The loop above builds its expected URLs with this same function, so only these literals pin
  // the escaping itself: % becomes %25 and ? becomes %3F, while blanks, #, & and quotes stay.
  EXPECT_EQ(EscapeUrlSegment("my game & \"more\".dat"), "my game & \"more\".dat");
  EXPECT_EQ(EscapeUrlSegment("100%? #1.dat"), "100%25%3F #1.dat");

  // Published again, the signatures beside the files are not entries; the
  // folder then goes whole to the player.
  p = Publish({"--signatures", host, game});
  ASSERT_EQ(p.code, 0) << p.err;
  // The search includes the length attribute because signature attributes rightly end in .vxsig
  // too; only a file entry's URL would be followed by it.
  EXPECT_EQ(p.out.find(".vxsig\" length"), std::string::npos) << p.out;
  ASSERT_TRUE(WriteFileBytes(dir / "game.xml", p.out));
  ChildProcess fetch;
  ASSERT_TRUE(fetch.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", dir / "copy"}));
  ASSERT_TRUE(fetch.Wait(60000));
  ASSERT_EQ(fetch.ExitCode(), 0) << fetch.Err();
  for (const File& f : files) {
    // The player's copy takes the URL's last segment as its name.
    std::string copy = dir / ("copy/" + EscapeUrlSegment(f.name));
    EXPECT_TRUE(ReadFileBytes(copy) == f.content) << f.name;
    EXPECT_EQ(platform::IsOwnerExecutable(copy), f.execute) << f.name;
  }
}

TEST(VantexorPublish, RootOptionsAndRefusals) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "a.bin", "abc"));
  Published p = Publish({"--unavailable", "--id=4", "h/", dir.Path()});
  ASSERT_EQ(p.code, 0) << p.err;
  // Without --workers the session attribute, which carries the worker count, is 4; the id is 4
  // only because the option says so.
  EXPECT_NE(p.out.find("<config result=\"0\" id=\"4\" session=\"4\" status=\"N\">"),
            std::string::npos)
      << p.out;
  EXPECT_NE(p.out.find("<files host=\"h/\">"), std::string::npos) << p.out;
  EXPECT_EQ(p.out.find("signature="), std::string::npos) << p.out;
  EXPECT_NE(Publish({"--help"}).out.find("usage: vantexor-publish"), std::string::npos);
  EXPECT_EQ(Publish({"--version"}).out.rfind("vantexor-publish ", 0), 0u);

  TempDir hollow;
  ASSERT_TRUE(WriteFileBytes(hollow / "nothing", ""));
  // Exit code 2 stands for a bad command line, 1 for a well-formed one whose host or folder cannot
  // be published.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {"no operands", {}, 2, "a host and a folder"},
      {"an address that is not IPv4", {"--ip=10.0.0", "h/", dir.Path()}, 2, "ip"},
      {"too many workers", {"--workers=33", "h/", dir.Path()}, 2, "workers"},
      {"a host without its slash", {"h", dir.Path()}, 1, "must end with"},
      {"no such folder", {"h/", dir / "none"}, 1, "cannot read"},
      {"only empty files", {"h/", hollow.Path()}, 1, "no file with content"},
  };
  for (const Case& c : cases) {
    Published bad = Publish(c.args);
    EXPECT_EQ(bad.code, c.code) << c.what;
    EXPECT_NE(bad.err.find(c.says), std::string::npos) << c.what << ": " << bad.err;
    // A refusal must leave standard output empty, so that no partial document ends up in a
    // redirected file.
    EXPECT_EQ(bad.out, "") << c.what;
  }
}

}  // namespace

namespace {

TEST(VantexorPublish, UpdateKilledMidwayResumesWithoutFetchingAgain) {
  if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
  TempDir www, dir;
  std::string v1 = PatternBytes(8 * kMiB, 21), v2 = "v2" + v1;
  // The two bytes put in front shift all the old content, so unchanged data must be found at new
  // offsets. Each replacement keeps the length.
  for (size_t i = 0; i < 8; ++i) v2.replace(i * kMiB + 1000, 150000, PatternBytes(150000, 30 + i));
  // Each patch may cost up to 4096 extra bytes at either end, plus 4096 once: 8 * 158192 + 4096 =
  // 1269632.
  uint64_t changed = 8 * (150000 + 2 * 4096) + 4096;
  std::filesystem::create_directories(www / "game");
  ASSERT_TRUE(WriteFileBytes(www / "game/world.pak", v2));
  ASSERT_TRUE(WriteFileBytes(dir / "world.pak", v1));
  NginxServer nginx;
  ASSERT_TRUE(nginx.Start(www.Path()));
  Published p = Publish({"--signatures", "--ip=127.0.0.1", nginx.Host() + "/game/", www / "game"});
  ASSERT_EQ(p.code, 0) << p.err;
  ASSERT_TRUE(WriteFileBytes(dir / "game.xml", p.out));

  constexpr uint64_t kRate = 200 * 1024;
  ChildProcess killed;
  ASSERT_TRUE(
      killed.Start({VANTEXOR_FETCH, "--quiet", "--limit-rate=200K", dir / "game.xml", dir.Path()}));
  // The patches alone are 1200000 bytes, nearly six seconds at 204800 a second, so the kill at 1.5
  // seconds lands mid-transfer.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(killed.Running());
  killed.Signal(SIGKILL);
  ASSERT_TRUE(killed.Wait(10000));
  EXPECT_TRUE(ReadFileBytes(dir / "world.pak") == v1);  // untouched by the kill
  EXPECT_TRUE(platform::PathExists(dir / "world.pak.vantexo"));

  ChildProcess resumed;
  ASSERT_TRUE(resumed.Start({VANTEXOR_FETCH, "--quiet", dir / "game.xml", dir.Path()}));
  ASSERT_TRUE(resumed.Wait(60000));
  ASSERT_EQ(resumed.ExitCode(), 0) << resumed.Err();
  EXPECT_TRUE(ReadFileBytes(dir / "world.pak") == v2);
  // The changed bytes, the signature once per run, and at most about two
  // seconds of transfer lost to the kill.
  EXPECT_LE(nginx.BodyBytesSent(), changed + 2 * SignatureFileSize(v2.size()) + 2 * kRate);
}

}  // namespace
