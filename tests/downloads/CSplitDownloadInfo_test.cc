/*
 * Checks how a split download hands out byte ranges, counts what arrives and keeps that state in
 * the file itself, behind the data. StateArea and StateImage build the expected bytes without the
 * class, so tests can plant a state for Init to read or compare what it wrote. The flow under test
 * is Init, AllocRange, Advance as bytes come in, then ReleaseRange, which records an unfinished
 * block; a later Init or Inspect reads the record back. Blocks are 1 MiB, while the data area is
 * padded to a multiple of 4096 bytes.
 */
#include "downloads/CSplitDownloadInfo.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "DownloadTestData.h"
#include "platform/files.h"
#include "support/TempDir.h"

namespace {

const std::string kTag = "0123456789ABCDEF0123456789ABCDEF";

// The 8 KiB state area written byte by byte as the format lays it out:
// header at 0 (tag, size, partial-block table), bitmap at 4096.
std::string StateArea(uint64_t size, const std::string& tag,
                      const std::vector<uint32_t>& doneBlocks,
                      const std::vector<std::pair<uint32_t, uint32_t>>& table) {
  std::string area(8192, '\0');
  area.replace(0, tag.size(), tag);
  // Numbers are stored low byte first, whatever the machine's own order. Table entry e takes eight
  // bytes from 264 + 8e: the block number, then the bytes already received in it.
  for (int i = 0; i < 8; ++i) area[256 + i] = static_cast<char>(size >> (8 * i));
  for (size_t e = 0; e < table.size(); ++e) {
    for (int i = 0; i < 4; ++i) {
      area[264 + e * 8 + i] = static_cast<char>(table[e].first >> (8 * i));
      area[268 + e * 8 + i] = static_cast<char>(table[e].second >> (8 * i));
    }
  }
  // Bit b % 8 of byte b / 8 stands for block b, so block 4100 is bit 4 of the byte at 4096 + 512.
  // The 4096 bytes hold 32768 blocks; a higher number would write past the area.
  for (uint32_t b : doneBlocks) area[4096 + b / 8] |= static_cast<char>(1 << (b % 8));
  return area;
}

// A whole state file: zero data area and gap up to M, then the state area.
std::string StateImage(uint64_t size, const std::string& tag,
                       const std::vector<uint32_t>& doneBlocks,
                       const std::vector<std::pair<uint32_t, uint32_t>>& table) {
  // Rounds the size up to a multiple of 4096, the M above: 1 byte gives 4096, and with the 8192
  // bytes of state the file is 12288 long.
  return std::string((size + 4095) / 4096 * 4096, '\0') + StateArea(size, tag, doneBlocks, table);
}

// Both ends are inclusive, and the first is the next byte still to be received, since it moves
// with the range's offset.
std::pair<uint64_t, uint64_t> Bytes(const CSplitRange& r) {
  uint64_t first, last;
  CSplitDownloadInfo::RangeToBytes(r, first, last);
  return {first, last};
}

TEST(CSplitDownloadInfo, OneByteFileLayoutRangeAndCompletionOnRelease) {
  TempDir dir;
  std::string path = dir / "one.vantexo";
  CSplitDownloadInfo info;
  ASSERT_TRUE(info.Init(path, 1, kTag, 4, true));
  EXPECT_EQ(ReadFileBytes(path), StateImage(1, kTag, {}, {}));  // 12288 bytes, byte for byte

  CSplitRange r;
  ASSERT_TRUE(info.AllocRange(r));
  EXPECT_EQ(Bytes(r), std::make_pair(uint64_t{0}, uint64_t{0}));
  EXPECT_FALSE(info.AllocRange(r = CSplitRange{}));  // nothing else to hand out
  // The call above was given a cleared r, so the range handed out earlier is rebuilt: block 0, one
  // block, offset 0, and 1048575 bytes of the block that lie past the end of the file.
  r = CSplitRange{0, 1, 0, static_cast<uint32_t>(kMiB - 1)};
  info.Advance(r, 1);
  info.Advance(r, 4096);  // more than asked for: stays at the block's end
  EXPECT_EQ(r.offset, 1u);
  EXPECT_TRUE(CSplitDownloadInfo::IsRangeReceived(r));
  EXPECT_EQ(info.DoneClearCount(), 1u);  // the short last block completes only on release
  ASSERT_TRUE(info.ReleaseRange(r));
  EXPECT_EQ(info.DoneClearCount(), 0u);
  EXPECT_EQ(info.GetDoneBytes(), 1u);
  EXPECT_EQ(ReadFileBytes(path), StateImage(1, kTag, {0}, {}));

  uint64_t size = 0, done = 0;
  std::string tag;
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(path, size, done, tag));
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(tag, kTag);
}

TEST(CSplitDownloadInfo, RangesShrinkAndCoverTheFile) {
  struct Case {
    uint64_t size;
    uint32_t workers;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // first, last byte of each AllocRange
  } cases[] = {
      {2 * kMiB, 1, {{0, 2 * kMiB - 1}}},
      {kMiB + 1, 1, {{0, 1048576}}},
      {kMiB + 1, 4, {{0, kMiB - 1}, {kMiB, kMiB}}},
      {1000 * kMiB,
       4,
       {{0, 131071999},
        {125 * kMiB, 250 * kMiB - 1},
        {250 * kMiB, 375 * kMiB - 1},
        {375 * kMiB, 500 * kMiB - 1}}},
      {1000 * kMiB, 1, {{0, 1000 * kMiB - 1}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CSplitDownloadInfo info;
    ASSERT_TRUE(info.Init(dir / "f.vantexo", c.size, kTag, c.workers, true));
    // No range is released between the calls, so each AllocRange must find blocks that nobody
    // holds. With 1000 blocks and four workers each range is 125 blocks, an eighth of the file,
    // while a lone worker gets everything in one range.
    for (const auto& expected : c.ranges) {
      CSplitRange r;
      ASSERT_TRUE(info.AllocRange(r)) << c.size;
      EXPECT_EQ(Bytes(r), expected) << c.size << " workers " << c.workers;
    }
    EXPECT_EQ(info.ActiveRanges(), c.ranges.size());
    // The four ranges of the 1000 MiB row cover only its first half, so that row is left out here.
    if (c.workers == 1 || c.size == kMiB + 1) {
      CSplitRange r;
      EXPECT_FALSE(info.AllocRange(r)) << "every block is handed out";
    }
  }
}

TEST(CSplitDownloadInfo, TwoMiBCompleteThroughAdvance) {
  TempDir dir;
  CSplitDownloadInfo info;
  ASSERT_TRUE(info.Init(dir / "f.vantexo", 2 * kMiB, kTag, 1, true));
  CSplitRange r;
  ASSERT_TRUE(info.AllocRange(r));
  EXPECT_EQ(r.shortfall, 0u);
  // 512 steps of 4096 bytes fill two whole blocks. Advance itself marks a full-length block done
  // and moves the range on, so nothing is left to complete at the release.
  for (uint64_t sent = 0; sent < 2 * kMiB; sent += 4096) info.Advance(r, 4096);
  EXPECT_EQ(info.DoneClearCount(), 0u);
  EXPECT_EQ(r.count, 0u);
  EXPECT_TRUE(info.ReleaseRange(r));
  EXPECT_EQ(info.GetDoneBytes(), 2 * kMiB);
}

TEST(CSplitDownloadInfo, ResumedBlockStartsItsRangeAtTheRecordedOffset) {
  TempDir dir;
  std::string path = dir / "f.vantexo";
  const uint64_t size = 10 * kMiB + 100;
  // Block 5 half written; block 0 done.
  ASSERT_TRUE(WriteFileBytes(path, StateImage(size, kTag, {0}, {{5, 70000}})));
  CSplitDownloadInfo info;
  ASSERT_TRUE(info.Init(path, size, kTag, 1, false));
  EXPECT_EQ(info.GetDoneBytes(), kMiB + 70000);
  CSplitRange r;
  ASSERT_TRUE(info.AllocRange(r));
  // Block 1 is free and comes earlier, but a block with recorded progress is handed out first.
  EXPECT_EQ(r.block, 5u);
  EXPECT_EQ(r.offset, 70000u);
  // One worker: the range goes on to the end of the file (block 6 is free).
  EXPECT_EQ(Bytes(r), std::make_pair(5 * kMiB + 70000, size - 1));
  ASSERT_TRUE(info.AllocRange(r));
  EXPECT_EQ(Bytes(r), std::make_pair(kMiB, 5 * kMiB - 1));  // stops before the assigned block 5

  // With block 6 listed as well, block 5 is alone in its range.
  ASSERT_TRUE(WriteFileBytes(path, StateImage(size, kTag, {}, {{5, 10}, {6, 20}})));
  ASSERT_TRUE(info.Init(path, size, kTag, 1, false));
  ASSERT_TRUE(info.AllocRange(r));
  EXPECT_EQ(r.block, 5u);
  // A range has a single offset, which applies to its first block, so block 6 with its own 20
  // received bytes has to start another range.
  EXPECT_EQ(r.count, 1u);
  ASSERT_TRUE(info.AllocRange(r));
  EXPECT_EQ(Bytes(r), std::make_pair(6 * kMiB + 20, size - 1));
}

TEST(CSplitDownloadInfo, DamagedStateIsRefusedReadOnlyAndRebuiltWithCreate) {
  const uint64_t size = 3 * kMiB;
  std::string good = StateImage(size, kTag, {1}, {{0, 5}});
  std::string lowerTag = kTag;
  lowerTag[10] = 'a';
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"tag differing in letter case", StateImage(size, lowerTag, {1}, {{0, 5}})},
      {"entry of a whole block", StateImage(size, kTag, {1}, {{0, 1048576}})},
      {"entry for block N", StateImage(size, kTag, {1}, {{3, 5}})},
      {"entry for a done block", StateImage(size, kTag, {1}, {{1, 5}})},
      {"block listed twice", StateImage(size, kTag, {1}, {{0, 5}, {0, 6}})},
      {"other stored size", StateImage(size + 1, kTag, {1}, {{0, 5}}).substr(0, good.size())},
      {"file one byte short", good.substr(0, good.size() - 1)},
  };
  // Without the create flag Init has to fail and leave the file as it is; with it, the same file
  // is replaced by an empty state at full length, even where it was a byte short.
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir / "f.vantexo";
    ASSERT_TRUE(WriteFileBytes(path, c.image));
    CSplitDownloadInfo info;
    EXPECT_FALSE(info.Init(path, size, kTag, 2, false)) << c.what;
    EXPECT_EQ(ReadFileBytes(path), c.image) << c.what << ": a read-only Init never writes";
    ASSERT_TRUE(info.Init(path, size, kTag, 2, true)) << c.what;
    EXPECT_EQ(info.GetDoneBytes(), 0u) << c.what;
    EXPECT_EQ(ReadFileBytes(path), StateImage(size, kTag, {}, {})) << c.what;
  }
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir / "f.vantexo", good));
  // The unspoiled image opens, so the refusals above come from the changes and not from the layout
  // StateImage writes.
  CSplitDownloadInfo info;
  ASSERT_TRUE(info.Init(dir / "f.vantexo", size, kTag, 2, false));
  EXPECT_EQ(info.GetDoneBytes(), kMiB + 5);
}

TEST(CSplitDownloadInfo, InitRefusals) {
  TempDir dir;
  CSplitDownloadInfo info;
  EXPECT_FALSE(info.Init(dir / "a", 0, kTag, 1, true));
  EXPECT_FALSE(info.Init(dir / "a", 10, kTag, 0, true));
  EXPECT_FALSE(info.Init(dir / "a", 10, kTag, 33, true));
  EXPECT_FALSE(info.Init(dir / "a", 10, kTag, 1, false));               // missing file, read-only
  EXPECT_FALSE(info.Init(dir / "a", 32768 * kMiB + 1, kTag, 1, true));  // bitmap would not fit
  EXPECT_FALSE(platform::PathExists(dir / "a"));
  CSplitRange r;
  EXPECT_FALSE(info.ReleaseRange(r));  // never got a block
  EXPECT_EQ(info.GetDoneBytes(), 0u);
}

TEST(CSplitDownloadInfo, FullTableDropsOnlyTheNewProgress) {
  TempDir dir;
  std::string path = dir / "f.vantexo";
  const uint64_t size = 40 * kMiB;
  std::vector<std::pair<uint32_t, uint32_t>> table;
  for (uint32_t b = 0; b < 32; ++b) table.push_back({b, 100 + b});
  std::string image = StateImage(size, kTag, {}, table);
  ASSERT_TRUE(WriteFileBytes(path, image));
  CSplitDownloadInfo info;
  ASSERT_TRUE(info.Init(path, size, kTag, 32, true));
  std::vector<CSplitRange> ranges(32);
  // Ranges for all 32 listed blocks are held at once, so the next one has to begin at a block
  // without an entry. On release its 4096 bytes find no free entry: they are dropped, yet
  // ReleaseRange reports success.
  for (auto& r : ranges) ASSERT_TRUE(info.AllocRange(r));
  CSplitRange fresh;
  ASSERT_TRUE(info.AllocRange(fresh));
  EXPECT_EQ(fresh.block, 32u);
  info.Advance(fresh, 4096);
  EXPECT_TRUE(info.ReleaseRange(fresh));
  EXPECT_EQ(info.PartialCount(), 32u);
  EXPECT_EQ(ReadFileBytes(path), image);  // nothing written beyond the table
  for (auto& r : ranges) info.ReleaseRange(r);
  EXPECT_EQ(ReadFileBytes(path), image);
}

// Simulates workers receiving random pieces into the data area, stopped and
// resumed at random moments. Every byte must end where it belongs and the
// state must count exactly what was written.
TEST(CSplitDownloadInfo, InterruptedDownloadsEndWithTheRightBytes) {
  TempDir dir;
  std::string path = dir / "f.vantexo";
  // Nine full blocks and a short tenth, so blocks complete both in Advance and on release.
  const uint64_t size = 9 * kMiB + 12345;
  const std::string source = PatternBytes(size);
  std::mt19937 random(7);
  CSplitDownloadInfo info;
  CBFile data;
  uint32_t rounds = 0;
  for (; rounds < 200; ++rounds) {
    // The worker count changes from round to round, so a state left under one count must resume
    // under another.
    uint32_t workers = 1 + random() % 5;
    ASSERT_TRUE(info.Init(path, size, kTag, workers, true));
    if (info.DoneClearCount() == 0) break;
    uint64_t before = info.GetDoneBytes();
    ASSERT_TRUE(data.Create(path, GENERIC_WRITE, 0, OPEN_EXISTING, 0));
    std::vector<CSplitRange> ranges(workers);
    std::vector<bool> held(workers, false);
    uint64_t received = 0;
    int steps = 1 + random() % 3000;
    for (int s = 0; s < steps; ++s) {
      uint32_t w = random() % workers;
      if (!held[w]) {
        held[w] = info.AllocRange(ranges[w]);
        continue;
      }
      if (CSplitDownloadInfo::IsRangeReceived(ranges[w])) {
        info.ReleaseRange(ranges[w]);
        held[w] = false;
        continue;
      }
      auto [first, last] = Bytes(ranges[w]);
      // A piece is cut to what its range still lacks, but may run over a block boundary inside it.
      // It is written before Advance counts it, so a counted byte is already in the file.
      uint32_t piece = std::min<uint64_t>(1 + random() % 4096, last - first + 1);
      ASSERT_TRUE(data.WriteAt(first, source.data() + first, piece));
      info.Advance(ranges[w], piece);
      received += piece;
    }
    for (uint32_t w = 0; w < workers; ++w) {
      if (held[w]) info.ReleaseRange(ranges[w]);
    }
    data.Close();
    // The writer lets go first, so that check knows only what reached the file.
    info.Reset();
    CSplitDownloadInfo check;
    ASSERT_TRUE(check.Init(path, size, kTag, workers, false));
    // Pieces of unlisted blocks (after a range's current block) may be lost,
    // never counted twice.
    EXPECT_LE(check.GetDoneBytes(), before + received);
    EXPECT_GE(check.GetDoneBytes(), before);
  }
  ASSERT_LT(rounds, 200u);
  info.Reset();
  std::string file = ReadFileBytes(path);
  // The state area is still there after completion: 9449529 bytes of data are padded to 9453568,
  // and 8192 more make 9461760.
  ASSERT_EQ(file.size(), (size + 4095) / 4096 * 4096 + 8192);
  EXPECT_TRUE(file.compare(0, size, source) == 0);
  uint64_t got = 0, done = 0;
  std::string tag;
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(path, got, done, tag));
  EXPECT_EQ(done, size);
}

TEST(CSplitDownloadInfo, InspectChecksTheSizeAndReadsBigFiles) {
  TempDir dir;
  uint64_t size = 0, done = 0;
  std::string tag;
  EXPECT_FALSE(CSplitDownloadInfo::Inspect(dir / "missing", size, done, tag));
  ASSERT_TRUE(WriteFileBytes(dir / "short", std::string(8191, '\0')));
  EXPECT_FALSE(CSplitDownloadInfo::Inspect(dir / "short", size, done, tag));
  // Stored size 5000 belongs to M = 8192, but the header sits at 4096.
  std::string wrong = StateImage(4096, kTag, {}, {});
  wrong[4096 + 256] = static_cast<char>(5000 & 0xFF);
  wrong[4096 + 257] = static_cast<char>(5000 >> 8);
  ASSERT_TRUE(WriteFileBytes(dir / "wrong", wrong));
  EXPECT_FALSE(CSplitDownloadInfo::Inspect(dir / "wrong", size, done, tag));
  EXPECT_EQ(size, 5000u);  // the stored size is a result even when refused

  // A sparse 6 GiB download with a short last block that is done, one block
  // in the middle done and a partial entry: all counted at 64 bits.
  const uint64_t big = 6 * 1024 * kMiB + 7;
  std::string path = dir / "big.vantexo";
  {
    CSplitDownloadInfo info;
    ASSERT_TRUE(info.Init(path, big, kTag, 32, true));
  }
  {
    CBFile file;
    ASSERT_TRUE(file.Create(path, GENERIC_WRITE, 0, OPEN_EXISTING, 0));
    // Block 4100 starts beyond 4 GiB, and block 6144, the last, has only 7 bytes, so the sum is
    // 1048576 + 7 + 77.
    std::string area = StateArea(big, kTag, {4100, 6144}, {{5000, 77}});
    ASSERT_TRUE(
        file.WriteAt((big + 4095) / 4096 * 4096, area.data(), static_cast<uint32_t>(area.size())));
  }
  ASSERT_TRUE(CSplitDownloadInfo::Inspect(path, size, done, tag));
  EXPECT_EQ(size, big);
  EXPECT_EQ(done, kMiB + 7 + 77);
  CSplitDownloadInfo info;
  ASSERT_TRUE(info.Init(path, big, kTag, 32, false));
  EXPECT_EQ(info.GetDoneBytes(), kMiB + 7 + 77);
}

}  // namespace
