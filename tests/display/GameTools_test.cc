// getDiskSpace, downloadVerify and downloadRemove given by a page in a real
// WebKitGTK view, with the game information served on 127.0.0.1 and the
// game's files on disk.

#include <gtest/gtest.h>

#include <filesystem>

#include "display/PageCommandView.h"
#include "downloads/DownloadTestData.h"
#include "support/LoopbackListen.h"
#include "support/SmallDisk.h"
#include "support/TempDir.h"

namespace {

struct GameFile {
  std::string name;
  std::string bytes;
};

// 1000000 bytes: above the whole-file limit, so the portal's digest only
// samples it and a byte at 300000 is seen by SHA-256 alone.
std::string BigContent() {
  std::string bytes(1000000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
  return bytes;
}

std::string GameInfoDocument(const std::string& host, const std::vector<GameFile>& files,
                             const std::vector<std::string>& extraUrls = {}) {
  std::string list;
  for (const GameFile& file : files) {
    list += "<f url=\"/game/" + file.name + "\" md5=\"" + DigestOf(file.bytes) + "\" sha256=\"" +
            Sha256Of(file.bytes) + "\" length=\"" + std::to_string(file.bytes.size()) + "\" />";
  }
  for (const std::string& url : extraUrls) {
    list += "<f url=\"" + url + "\" md5=\"00000000000000000000000000000000\" length=\"4\" />";
  }
  return "<config result=\"0\" id=\"7\" session=\"4\" status=\"Yes\"><files host=\"" + host +
         "\" ip=\"127.0.0.1\">" + list + "</files></config>";
}

class GameToolsDisplay : public PageCommandView {};

TEST_F(GameToolsDisplay, DiskSpaceOfTheDownloadFoldersFileSystem) {
  EXPECT_EQ(Command("CMD=getDiskSpace", "1", "getDiskSpace"), "1|1|getDiskSpace|");
  SmallDisk disk(8 * kMiB);
  if (!disk.Mounted()) GTEST_SKIP() << "no right to mount a tmpfs";
  m_dlg->Shared().downloadFolder = disk.Path();
  EXPECT_EQ(Command("CMD=getDiskSpace", "2", "getDiskSpace"),
            "0|2|getDiskSpace|{free:8388608, total:8388608}");
  ASSERT_TRUE(WriteFileBytes(disk / "one", std::string(kMiB, 'x')));
  EXPECT_EQ(Command("CMD=getDiskSpace", "3", "getDiskSpace"),
            "0|3|getDiskSpace|{free:7340032, total:8388608}");
}

TEST_F(GameToolsDisplay, VerifyCountsGoodDamagedAndMissingFilesWithoutDownloading) {
  TempDir folder;
  m_dlg->Shared().downloadFolder = folder.Path();
  const std::string host = m_server.HostAndPath("");
  const std::vector<GameFile> game = {
      {"a.bin", BigContent()}, {"b.txt", "small file"}, {"c", "cc"}};
  ServeGame("g1", GameInfoDocument(host, game));
  for (const GameFile& file : game) ASSERT_TRUE(WriteFileBytes(folder / file.name, file.bytes));

  // No folder: refused before anything is asked.
  m_dlg->Shared().downloadFolder = "";
  EXPECT_EQ(Command("CMD=downloadVerify&GID=g1", "v0", "downloadVerify", "g1"),
            "2|v0|downloadVerify|");
  m_dlg->Shared().downloadFolder = folder.Path();

  EXPECT_EQ(Command("CMD=downloadVerify&GID=g1", "v1", "downloadVerify", "g1"),
            "0|v1|downloadVerify|{gid:\"g1\",good:3, damaged:0, missing:0, fetchSize:0, "
            "totalSize:1000012}");
  // Progress came before the answer, the last one with every file read.
  std::vector<std::string> got = Received();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[got.size() - 2],
            "0|v1|downloadVerifyProgress|{gid:\"g1\",checkedFiles:3, totalFiles:3, "
            "checkedSize:1000012, totalSize:1000012}");

  // One byte changed where the sampled digest does not look.
  std::string flipped = game[0].bytes;
  flipped[300000] = static_cast<char>(flipped[300000] ^ 1);
  ASSERT_EQ(DigestOf(flipped), DigestOf(game[0].bytes));
  ASSERT_TRUE(WriteFileBytes(folder / "a.bin", flipped));
  EXPECT_EQ(Command("CMD=downloadVerify&GID=g1", "v2", "downloadVerify", "g1"),
            "0|v2|downloadVerify|{gid:\"g1\",good:2, damaged:1, missing:0, fetchSize:1000000, "
            "totalSize:1000012}");
  // Nothing was fetched, and the damaged file is still where it was.
  EXPECT_TRUE(m_server.RequestsTo("/game/").empty());
  EXPECT_EQ(ReadFileBytes(folder / "a.bin"), flipped);

  ASSERT_TRUE(WriteFileBytes(folder / "a.bin", game[0].bytes));
  std::filesystem::remove(folder / "b.txt");
  EXPECT_EQ(Command("CMD=downloadVerify&GID=g1", "v3", "downloadVerify", "g1"),
            "0|v3|downloadVerify|{gid:\"g1\",good:2, damaged:0, missing:1, fetchSize:10, "
            "totalSize:1000012}");

  // The game information's failures answer as downloadStart's do: here the
  // request fails (404).
  EXPECT_EQ(Command("CMD=downloadVerify&GID=nosuch", "v4", "downloadVerify", "nosuch"),
            "10|v4|downloadVerify|");
}

TEST_F(GameToolsDisplay, RemoveDeletesExactlyTheGamesFilesInsideTheFolder) {
  TempDir root;
  const std::string folder = root / "games";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  m_dlg->Shared().downloadFolder = folder;
  const std::string host = m_server.HostAndPath("");
  ServeGame("g1", GameInfoDocument(host, {{"a.bin", "aaaa"}, {"b.bin", "bb"}, {"keep", "k"}}));
  ASSERT_TRUE(WriteFileBytes(folder + "/a.bin", "aaaa"));
  ASSERT_TRUE(WriteFileBytes(folder + "/a.bin.vantexo", std::string(100, 'p')));
  ASSERT_TRUE(WriteFileBytes(folder + "/b.bin.vantexo2", "bb"));
  ASSERT_TRUE(std::filesystem::create_directory(folder + "/keep"));  // a folder of a game's name
  ASSERT_TRUE(WriteFileBytes(folder + "/stranger.txt", "not the game's"));
  ASSERT_TRUE(WriteFileBytes(folder + "/a.bin.other", "not the game's either"));
  ASSERT_TRUE(WriteFileBytes(root / "a.bin", "outside the folder"));
  // A link of a game's name to a file outside: neither goes.
  ASSERT_TRUE(WriteFileBytes(root / "linked", "linked to"));
  std::filesystem::create_symlink(root / "linked", folder + "/b.bin");

  EXPECT_EQ(Command("CMD=downloadRemove&GID=g1", "r1", "downloadRemove", "g1"),
            "0|r1|downloadRemove|{gid:\"g1\",files:3, size:106}");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left.push_back(entry.path().filename());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.bin.other", "b.bin", "keep", "stranger.txt"}));
  EXPECT_EQ(ReadFileBytes(root / "a.bin"), "outside the folder");
  EXPECT_EQ(ReadFileBytes(root / "linked"), "linked to");

  // Again: nothing of the game is left.
  EXPECT_EQ(Command("CMD=downloadRemove&GID=g1", "r2", "downloadRemove", "g1"),
            "0|r2|downloadRemove|{gid:\"g1\",files:0, size:0}");

  // A name that addresses the folder's parent: refused, nothing removed.
  ServeGame("g2", GameInfoDocument(host, {{"stranger.txt", "x"}}, {"/game/.."}));
  EXPECT_EQ(Command("CMD=downloadRemove&GID=g2", "r3", "downloadRemove", "g2"),
            "3|r3|downloadRemove|");
  EXPECT_TRUE(std::filesystem::exists(folder + "/stranger.txt"));
}

TEST_F(GameToolsDisplay, VerifyAndRemoveAreRefusedWhileTheGameDownloads) {
  TempDir folder;
  m_dlg->Shared().downloadFolder = folder.Path();
  // The download host takes connections and never answers: the download
  // stays in progress.
  uint16_t port = 0;
  int silent = ListenLoopback(false, port);
  ASSERT_GE(silent, 0);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  ServeGame("g1", GameInfoDocument(host, {{"a.bin", "aaaa"}}));
  ServeGame("g2", GameInfoDocument(host, {{"other.bin", "oo"}}));
  ASSERT_TRUE(WriteFileBytes(folder / "other.bin", "oo"));

  std::string started = Command("CMD=downloadStart&GID=g1&INIT=N", "d1", "downloadStarted", "g1");
  ASSERT_EQ(started.rfind("0|d1|downloadStarted|", 0), 0u) << started;
  EXPECT_EQ(Command("CMD=downloadVerify&GID=g1", "v1", "downloadVerify", "g1"),
            "1|v1|downloadVerify|");
  EXPECT_EQ(Command("CMD=downloadRemove&GID=g1", "r1", "downloadRemove", "g1"),
            "1|r1|downloadRemove|");
  // Another game's files may go meanwhile.
  EXPECT_EQ(Command("CMD=downloadRemove&GID=g2", "r2", "downloadRemove", "g2"),
            "0|r2|downloadRemove|{gid:\"g2\",files:1, size:2}");
  EXPECT_EQ(m_dlg->Shared().state, LauncherState::kDownloading);

  std::string stopped = Command("CMD=downloadStop&GID=g1", "s1", "downloadStopped");
  ASSERT_EQ(stopped.rfind("0|s1|downloadStopped|", 0), 0u) << stopped;
  // Nothing of the game arrived: the partial file holds no byte yet.
  EXPECT_EQ(Command("CMD=downloadVerify&GID=g1", "v2", "downloadVerify", "g1"),
            "0|v2|downloadVerify|{gid:\"g1\",good:0, damaged:0, missing:1, fetchSize:4, "
            "totalSize:4}");
  ::close(silent);
}

}  // namespace
