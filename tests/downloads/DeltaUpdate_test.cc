// Updates by changed blocks through the real multi-file downloader: an
// installed copy, a new version served with its block signature, and what
// the server really sent.

#include <gtest/gtest.h>

#include "DownloadTestData.h"
#include "documents/CGameInfo.h"
#include "downloads/BlockSignature.h"
#include "downloads/CMultiFileDownloader.h"
#include "platform/files.h"
#include "platform/uiloop.h"
#include "support/RangeServer.h"

namespace {

class Owner : public _IFromMultiFileDownloader {
 public:
  void IFromMultiFileDownloader_OnMessage(CMultiFileDownloader* downloader, MultiFileMessage kind,
                                          SplitResult code) override {
    if (kind == kMultiFileChecked) foundAtStart = downloader->GetFoundBytes();
    if (kind == kMultiFileEnded) {
      ended = true;
      result = code;
      cause = downloader->GetStopCause();
      downloader->Reset();
    }
  }
  bool ended = false;
  SplitResult result = kSplitComplete;
  StopCause cause = StopCause::kUnspecified;
  uint64_t foundAtStart = 0;
};

std::string SignatureBytes(const std::string& content) {
  TempDir dir;
  std::string bytes;
  EXPECT_TRUE(WriteFileBytes(dir / "f", content));
  EXPECT_TRUE(MakeBlockSignature(dir / "f", bytes));
  return bytes;
}

// Version 1 installed as "world.pak", version 2 (one byte in front, three
// scattered changes) served with its signature.
struct Update {
  TempDir dir;
  RangeServer server;
  std::string v1 = PatternBytes(6 * kMiB + 777, 11);
  std::string v2;
  CGameInfo info;
  // Blocks of version 2 that version 1 does not hold, at most.
  static constexpr uint64_t kChangedBlocks = 1 + 3 * (20000 / 4096 + 2);

  Update(bool withSignature = true) {
    v2 = "X" + v1;
    for (size_t at : {size_t{100000}, size_t{3 * kMiB + 5}, size_t{5 * kMiB}})
      v2.replace(at, 20000, PatternBytes(20000, static_cast<uint32_t>(at)));
    EXPECT_TRUE(WriteFileBytes(dir / "world.pak", v1));
    server.AddFile("/game/world.pak", v2);
    info.m_nWorkers = 4;
    info.m_dwAddress = RangeServer::LoopbackAddress();
    info.m_bAddressGiven = 1;
    info.m_nTotalSize = v2.size();
    auto file = std::make_unique<CGameFile>();
    file->m_strUrl = server.Host() + "/game/world.pak";
    file->m_strDigest = DigestOf(v2);
    file->m_nSize = v2.size();
    file->m_strSha256 = Sha256Of(v2);
    if (withSignature) file->m_strSignatureUrl = server.Host() + "/game/world.pak.vxsig";
    info.m_files.push_back(std::move(file));
  }

  Owner Run() {
    Owner owner;
    CMultiFileDownloader downloader;
    EXPECT_TRUE(downloader.Start(&owner, info, dir.Path(), false));
    EXPECT_TRUE(platform::RunUiLoopUntil([&] { return owner.ended; }, 60000));
    return owner;
  }
  uint64_t SignatureSize() const { return SignatureFileSize(v2.size()); }
};

TEST(DeltaUpdate, OnlyTheChangedBlocksAreFetched) {
  Update u;
  u.server.AddFile("/game/world.pak.vxsig", SignatureBytes(u.v2));
  Owner owner = u.Run();
  EXPECT_EQ(owner.result, kSplitComplete);
  EXPECT_TRUE(ReadFileBytes(u.dir / "world.pak") == u.v2);
  EXPECT_FALSE(platform::PathExists(u.dir / "world.pak.vantexo"));
  EXPECT_LE(u.server.BodyBytesSent(), u.SignatureSize() + Update::kChangedBlocks * 4096);
  // The reused bytes count as found on disk.
  EXPECT_GE(owner.foundAtStart, u.v2.size() - Update::kChangedBlocks * 4096);
}

TEST(DeltaUpdate, ThreeFlippedBytesAreMendedByTheirBlocks) {
  Update u;
  u.server.AddFile("/game/world.pak", u.v1);
  u.server.AddFile("/game/world.pak.vxsig", SignatureBytes(u.v1));
  u.info.m_files[0]->m_nSize = u.info.m_nTotalSize = u.v1.size();
  u.info.m_files[0]->m_strDigest = DigestOf(u.v1);
  u.info.m_files[0]->m_strSha256 = Sha256Of(u.v1);
  std::string damaged = u.v1;
  for (size_t at : {size_t{5}, size_t{2 * kMiB + 4096 * 7 + 1}, size_t{6 * kMiB + 700}})
    damaged[at] = static_cast<char>(~damaged[at]);
  ASSERT_TRUE(WriteFileBytes(u.dir / "world.pak", damaged));
  EXPECT_EQ(u.Run().result, kSplitComplete);
  EXPECT_TRUE(ReadFileBytes(u.dir / "world.pak") == u.v1);
  uint64_t lastBlock = u.v1.size() % 4096;  // the third flip is in the short last block
  EXPECT_LE(u.server.BodyBytesSent(), SignatureFileSize(u.v1.size()) + 2 * 4096 + lastBlock);
}

TEST(DeltaUpdate, AnUnusableSignatureNeverInstallsWrongBytes) {
  std::string good = SignatureBytes(Update().v2);
  // A signature that claims the old bytes of a changed block for the new.
  std::string lying = good;
  {
    Update u;
    std::string old = SignatureBytes(u.v1);
    size_t block = 100000 / 4096 + 1;  // changed in v2; in v1 one byte earlier
    lying.replace(kSignatureHeaderSize + block * kSignatureEntrySize, kSignatureEntrySize, old,
                  kSignatureHeaderSize + block * kSignatureEntrySize, kSignatureEntrySize);
  }
  struct Case {
    const char* what;
    bool served;
    std::string bytes;
    bool rightFile;  // the server's file is the one the document describes
  } cases[] = {
      {"missing (404)", false, "", true},
      {"truncated", true, good.substr(0, good.size() / 2), true},
      {"longer than its file's", true, good + std::string(5000, 'x'), true},
      {"another file's", true, SignatureBytes("abc"), true},
      // Its wrong block fails the check, and the file is fetched whole.
      {"lying", true, lying, true},
      {"lying, and the server's file is not the document's", true, lying, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Update u;
    if (c.served) u.server.AddFile("/game/world.pak.vxsig", c.bytes);
    if (!c.rightFile) u.server.AddFile("/game/world.pak", "Y" + u.v2.substr(1));
    Owner owner = u.Run();
    if (c.rightFile) {
      EXPECT_EQ(owner.result, kSplitComplete);
      EXPECT_TRUE(ReadFileBytes(u.dir / "world.pak") == u.v2);
      // The fallback is the whole file.
      EXPECT_GE(u.server.BodyBytesSent(), u.v2.size());
    } else {
      EXPECT_EQ(owner.cause, StopCause::kDigestMismatch);
      EXPECT_TRUE(ReadFileBytes(u.dir / "world.pak") == u.v1);  // the installed copy stays
    }
  }
}

TEST(DeltaUpdate, WithoutASignatureOrASha256TheFileIsFetchedWhole) {
  for (bool signature : {false, true}) {
    SCOPED_TRACE(signature ? "signature without sha256" : "no signature");
    Update u(signature);
    u.server.AddFile("/game/world.pak.vxsig", SignatureBytes(u.v2));
    if (signature) u.info.m_files[0]->m_strSha256.clear();
    EXPECT_EQ(u.Run().result, kSplitComplete);
    EXPECT_TRUE(ReadFileBytes(u.dir / "world.pak") == u.v2);
    EXPECT_EQ(u.server.BodyBytesSent(), u.v2.size());  // no signature asked for
  }
}

TEST(DeltaUpdate, StoppedUpdateResumesWithoutFetchingAgain) {
  Update u;
  // A change in every MiB, so that the stop falls among them.
  for (size_t mib = 0; mib < 6; mib += 1)
    u.v2.replace(mib * kMiB + 9000, 200000, PatternBytes(200000, 40 + mib));
  u.server.AddFile("/game/world.pak", u.v2);
  u.info.m_files[0]->m_strDigest = DigestOf(u.v2);
  u.info.m_files[0]->m_strSha256 = Sha256Of(u.v2);
  u.server.AddFile("/game/world.pak.vxsig", SignatureBytes(u.v2));
  u.server.SetPieceSize(4096);
  u.server.SetPieceDelayUs(20000);
  uint64_t changed = 6 * (200000 + 2 * 4096) + Update::kChangedBlocks * 4096;
  {
    Owner owner;
    CMultiFileDownloader downloader;
    ASSERT_TRUE(downloader.Start(&owner, u.info, u.dir.Path(), false));
    ASSERT_TRUE(platform::RunUiLoopUntil(
        [&] { return u.server.BodyBytesSent() > u.SignatureSize() + 400000; }, 60000));
    downloader.Reset();
    EXPECT_TRUE(ReadFileBytes(u.dir / "world.pak") == u.v1);  // untouched so far
  }
  ASSERT_TRUE(u.server.WaitUntilIdle(10000));
  uint64_t first = u.server.BodyBytesSent();
  u.server.SetPieceDelayUs(0);
  EXPECT_EQ(u.Run().result, kSplitComplete);
  EXPECT_TRUE(ReadFileBytes(u.dir / "world.pak") == u.v2);
  // Both runs together: the changed bytes once, the signature twice.
  EXPECT_GT(first, u.SignatureSize());
  EXPECT_LE(u.server.BodyBytesSent(), 2 * u.SignatureSize() + changed);
}

}  // namespace
