#include "extraction/CExtrZip.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "extraction/CExtrZipFixture.h"

namespace {

using namespace extraction_test;

TEST_F(CExtrZipTest, TwoArchivesCountTheirSizesAcrossTheJob) {
  std::string a =
      Archive("a.zip", {ZipFile("a1.bin", PatternBytes(150000, 1)), ZipFile("a2.txt", "hello")});
  std::string b =
      Archive("b.zip", {ZipFolder("sub/"), ZipFile("sub/b.bin", PatternBytes(200000, 2))});
  const uint64_t aTotal = 150005;
  const uint64_t total = aTotal + 200000;

  ASSERT_EQ(Run({a, b}), ExtractResult::kOk);
  EXPECT_EQ(m_job.State(), ExtractState::kCompleted);
  EXPECT_EQ(m_target.States(),
            (std::vector<ExtractState>{ExtractState::kOpening, ExtractState::kExtracting,
                                       ExtractState::kCompleted}));
  EXPECT_EQ(ReadFileBytes(m_dest + "/sub/b.bin"), PatternBytes(200000, 2));
  EXPECT_EQ(ReadFileBytes(m_dest + "/a2.txt"), "hello");

  // From the start of the extraction the total covers both archives; the
  // current size climbs to the first archive's total before the second
  // begins, and ends at the total.
  uint64_t previous = 0;
  bool sawFirstTotal = false;
  for (const auto& note : m_target.Notes()) {
    if (note.state < ExtractState::kExtracting) continue;
    EXPECT_EQ(note.total, total);
    EXPECT_GE(note.current, previous);
    if (note.current > aTotal) {
      EXPECT_TRUE(sawFirstTotal);
    }
    sawFirstTotal = sawFirstTotal || note.current == aTotal;
    previous = note.current;
  }
  EXPECT_EQ(previous, total);
  uint64_t current = 0;
  uint64_t reported = 0;
  m_job.GetProgress(current, reported);
  EXPECT_EQ(current, total);
}

TEST_F(CExtrZipTest, ArchiveWithoutEntriesStartsAndCompletesAtZero) {
  ASSERT_EQ(Run({Archive("empty.zip", {})}), ExtractResult::kOk);
  auto notes = m_target.Notes();
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[1].state, ExtractState::kExtracting);
  EXPECT_EQ(notes[1].current, 0u);
  EXPECT_EQ(notes[1].total, 0u);
  EXPECT_EQ(notes[2].state, ExtractState::kCompleted);
}

TEST_F(CExtrZipTest, NoArchivesStartsNothing) {
  // An empty list is turned down by the return value, and no worker is started.
  EXPECT_FALSE(m_job.Extract({}, m_dest, &m_target));
  EXPECT_FALSE(m_job.IsAlive());
  EXPECT_FALSE(m_job.IsActive());
}

// Each failure ends in the state of the pass it happened in, and the last
// notification carries it.
TEST_F(CExtrZipTest, FailuresEndWithTheirResult) {
  std::string good = Archive("good.zip", {ZipFile("one.bin", PatternBytes(300000))});
  std::string readOnly = Archive("ro.zip", {ZipFile("x", "y")});
  ::chmod(readOnly.c_str(), 0444);
  std::string parent = Archive("up.zip", {ZipFile("ok.txt", "ok"), ZipFile("../up.txt", "x")});
  ZipFixtureEntry badCrc = ZipFile("crc.bin", PatternBytes(5000));
  badCrc.crc = 1;
  ZipFixtureEntry shortData = ZipFile("short.bin", PatternBytes(5000));
  shortData.statedSize = 6000;
  std::string damaged = Archive("crc.zip", {ZipFile("ok.txt", "ok"), badCrc});
  std::string cutShort = Archive("short.zip", {ZipFile("ok.txt", "ok"), shortData});
  auto stopAtState = [](ExtractState state) {
    return [state](const RecordingTarget::Note& note, CExtrZip& job) {
      if (note.kind == ExtrZipMessage::kStateChanged && note.state == state) job.RequestStop();
    };
  };
  auto stopAtProgress = [](const RecordingTarget::Note& note, CExtrZip& job) {
    if (note.kind == ExtrZipMessage::kProgress) job.RequestStop();
  };
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::function<void(const RecordingTarget::Note&, CExtrZip&)> onNote;
    ExtractResult result;
    ExtractState state;
    StopCause cause;
    // A failed entry leaves nothing; a stopped one keeps what it wrote.
    std::vector<std::string> written;
  };
  using enum StopCause;
  const std::vector<Case> cases = {
      {"missing second archive",
       {good, m_dir / "missing.zip"},
       nullptr,
       ExtractResult::kOpenFailed,
       ExtractState::kOpening,
       kDamagedArchive,
       {}},
      {"missing first archive",
       {m_dir / "missing.zip", good},
       nullptr,
       ExtractResult::kOpenFailed,
       ExtractState::kOpening,
       kDamagedArchive,
       {}},
      {"named twice",
       {good, good},
       nullptr,
       ExtractResult::kOpenFailed,
       ExtractState::kOpening,
       kDamagedArchive,
       {}},
      {"read-only archive",
       {readOnly},
       nullptr,
       ExtractResult::kOpenFailed,
       ExtractState::kOpening,
       kDamagedArchive,
       {}},
      {"stop before opening",
       {good},
       stopAtState(ExtractState::kOpening),
       ExtractResult::kStoppedBeforeOpening,
       ExtractState::kOpening,
       kUnspecified,
       {}},
      {"stop between archives",
       {good},
       stopAtState(ExtractState::kExtracting),
       ExtractResult::kStoppedBetweenArchives,
       ExtractState::kExtracting,
       kUnspecified,
       {}},
      {"stop inside an entry",
       {good},
       stopAtProgress,
       ExtractResult::kExtractFailed,
       ExtractState::kExtracting,
       kUnspecified,
       {"one.bin"}},
      {"parent-folder entry",
       {parent},
       nullptr,
       ExtractResult::kExtractFailed,
       ExtractState::kExtracting,
       kUnsafeEntry,
       {"ok.txt"}},
      {"crc mismatch",
       {damaged},
       nullptr,
       ExtractResult::kExtractFailed,
       ExtractState::kExtracting,
       kDamagedArchive,
       {"ok.txt"}},
      {"less data than stated",
       {cutShort},
       nullptr,
       ExtractResult::kExtractFailed,
       ExtractState::kExtracting,
       kDamagedArchive,
       {"ok.txt"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(m_dest);
    RecordingTarget target(m_job);
    target.onNote = c.onNote;
    ASSERT_TRUE(m_job.Extract(c.paths, m_dest, &target)) << c.what;
    ASSERT_TRUE(WaitForWorker(m_job)) << c.what;
    EXPECT_EQ(m_job.Result(), c.result) << c.what;
    EXPECT_EQ(m_job.State(), c.state) << c.what;
    auto notes = target.Notes();
    ASSERT_FALSE(notes.empty()) << c.what;
    EXPECT_EQ(notes.back().kind, ExtrZipMessage::kStateChanged) << c.what;
    EXPECT_EQ(notes.back().result, c.result) << c.what;
    EXPECT_EQ(m_job.Cause(), c.cause) << c.what;
    EXPECT_EQ(fs::exists(m_dest) ? Tree(m_dest) : std::vector<std::string>{}, c.written) << c.what;
  }
}

TEST_F(CExtrZipTest, StopInsideAnEntryKeepsOneBuffer) {
  std::string good = Archive("good.zip", {ZipFile("one.bin", PatternBytes(300000))});
  m_target.onNote = [](const RecordingTarget::Note& note, CExtrZip& job) {
    if (note.kind == ExtrZipMessage::kProgress) job.RequestStop();
  };
  ASSERT_EQ(Run({good}), ExtractResult::kExtractFailed);
  EXPECT_EQ(fs::file_size(m_dest + "/one.bin"), 65535u);
}

// Hostile archives either land wholly inside the destination or fail with
// result 3 or 5; nothing appears outside it either way.
TEST_F(CExtrZipTest, HostileArchivesNeverWriteOutsideTheDestination) {
  const std::string sandbox = m_dir / "sandbox";
  ZipFixtureEntry link = ZipFile("link", sandbox, 0120777);
  ZipFixtureEntry linkToFile = ZipFile("passwd", "/etc/passwd", 0120777);
  ZipFixtureEntry badCrc = ZipFile("crc.bin", PatternBytes(5000));
  badCrc.crc = 1;
  ZipFixtureEntry encrypted = ZipFile("enc.bin", "x");
  encrypted.encrypted = true;
  ZipFixtureEntry method14 = ZipFile("m14.bin", "lzma?");
  method14.method = 14;
  ZipFixtureEntry understated = ZipFile("lie.bin", PatternBytes(100000));
  understated.statedSize = 10;
  ZipFixtureEntry overstated = ZipFile("lie.bin", PatternBytes(100));
  overstated.statedSize = 100000;
  ZipFixtureEntry zip64 = ZipFile("big.bin", "x");
  zip64.zip64Size = 0x1FFFFFFFFull;
  std::string whole = BuildZip({ZipFile("t.bin", PatternBytes(40000))});

  // Overlapping entries: the second states the first's local header as its
  // own, or one inside the first's data.
  ZipFixtureEntry first = ZipFile("first.bin", PatternBytes(3000));
  first.method = 0;
  ZipFixtureEntry same = ZipFile("same.bin", PatternBytes(3000));
  same.statedOffset = 0;
  ZipFixtureEntry inside = ZipFile("inside.bin", "x");
  inside.statedOffset = 30 + 9 + 100;

  struct Case {
    const char* what;
    std::string bytes;
    ExtractResult result;
    StopCause cause;
    std::vector<std::string> inside;  // the tree below the destination when result is 0
  };
  using enum StopCause;
  const std::vector<Case> cases = {
      {"parent components",
       BuildZip({ZipFile("../escape.txt", "x")}),
       ExtractResult::kExtractFailed,
       kUnsafeEntry,
       {}},
      {"deep parent components",
       BuildZip({ZipFile("a/b/../../../escape.txt", "x")}),
       ExtractResult::kExtractFailed,
       kUnsafeEntry,
       {}},
      {"backslash parents",
       BuildZip({ZipFile("..\\escape.txt", "x")}),
       ExtractResult::kExtractFailed,
       kUnsafeEntry,
       {}},
      {"absolute name",
       BuildZip({ZipFile(sandbox + "/abs.txt", "x")}),
       ExtractResult::kOk,
       kUnspecified,
       {}},
      {"backslash absolute",
       BuildZip({ZipFile("\\win\\abs.txt", "x")}),
       ExtractResult::kOk,
       kUnspecified,
       {"win", "win/abs.txt"}},
      {"drive letter",
       BuildZip({ZipFile("C:\\evil\\x.txt", "x")}),
       ExtractResult::kOk,
       kUnspecified,
       {"evil", "evil/x.txt"}},
      {"link entry", BuildZip({linkToFile}), ExtractResult::kOk, kUnspecified, {"passwd"}},
      // The link became a plain file, which the second entry cannot pass.
      {"link then a path through it",
       BuildZip({link, ZipFile("link/escape.txt", "x")}),
       ExtractResult::kExtractFailed,
       kWriteFailed,
       {}},
      {"crc mismatch", BuildZip({badCrc}), ExtractResult::kExtractFailed, kDamagedArchive, {}},
      {"encrypted entry",
       BuildZip({encrypted}),
       ExtractResult::kExtractFailed,
       kDamagedArchive,
       {}},
      {"method 14", BuildZip({method14}), ExtractResult::kExtractFailed, kDamagedArchive, {}},
      {"truncated archive",
       whole.substr(0, whole.size() / 2),
       ExtractResult::kOpenFailed,
       kDamagedArchive,
       {}},
      {"directory understates a size",
       BuildZip({understated}),
       ExtractResult::kExtractFailed,
       kDamagedArchive,
       {}},
      {"directory overstates a size",
       BuildZip({overstated}),
       ExtractResult::kExtractFailed,
       kDamagedArchive,
       {}},
      // A Zip64 size the data does not have fails the entry's check.
      {"zip64 size", BuildZip({zip64}), ExtractResult::kExtractFailed, kDamagedArchive, {}},
      {"not an archive", PatternBytes(4096), ExtractResult::kOpenFailed, kDamagedArchive, {}},
      {"entries sharing a local header",
       BuildZip({first, same}),
       ExtractResult::kExtractFailed,
       kUnsafeEntry,
       {}},
      {"entry inside another's data",
       BuildZip({first, inside}),
       ExtractResult::kExtractFailed,
       kUnsafeEntry,
       {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(sandbox);
    fs::create_directories(sandbox + "/dest");
    const std::string archive = sandbox + "/in.zip";
    WriteFileBytes(archive, c.bytes);
    RecordingTarget target(m_job);
    ASSERT_TRUE(m_job.Extract({archive}, sandbox + "/dest", &target)) << c.what;
    ASSERT_TRUE(WaitForWorker(m_job)) << c.what;
    EXPECT_EQ(m_job.Result(), c.result) << c.what;
    EXPECT_EQ(m_job.Cause(), c.cause) << c.what;
    for (const std::string& path : Tree(sandbox)) {
      EXPECT_TRUE(path == "in.zip" || path.rfind("dest", 0) == 0) << c.what << ": " << path;
    }
    if (c.result == ExtractResult::kOk && !c.inside.empty()) {
      EXPECT_EQ(Tree(sandbox + "/dest"), c.inside) << c.what;
    }
    EXPECT_FALSE(fs::exists(m_dir / "escape.txt")) << c.what;
  }
  // The absolute name landed below the destination, under its own path.
  fs::remove_all(sandbox);
  fs::create_directories(sandbox + "/dest");
  WriteFileBytes(sandbox + "/in.zip", BuildZip({ZipFile(sandbox + "/abs.txt", "x")}));
  RecordingTarget target(m_job);
  ASSERT_TRUE(m_job.Extract({sandbox + "/in.zip"}, sandbox + "/dest", &target));
  ASSERT_TRUE(WaitForWorker(m_job));
  // (A drive part is dropped as the name's own.)
  const std::string below = sandbox.size() > 1 && sandbox[1] == ':' ? sandbox.substr(2) : sandbox;
  EXPECT_EQ(ReadFileBytes(sandbox + "/dest" + below + "/abs.txt"), "x");
  EXPECT_FALSE(fs::exists(sandbox + "/abs.txt"));
}

// A request while the previous worker runs stops it, waits for it, and then
// runs as a job of its own; the old worker's last news is dropped.
TEST_F(CExtrZipTest, NewRequestWaitsForTheOldWorkerAndThenRuns) {
  std::vector<ZipFixtureEntry> many;
  for (int i = 0; i < 40; ++i)
    many.push_back(ZipFile("f" + std::to_string(i), PatternBytes(200000, i)));
  // The same name twice keeps the entries in order, one at a time, so that
  // the slow target really holds the job back.
  many.push_back(ZipFile("f0", "again"));
  std::string slow = Archive("slow.zip", many);
  std::string quick = Archive("quick.zip", {ZipFile("q.txt", "quick")});

  std::mutex gate;
  bool started = false;
  std::condition_variable startedSignal;
  RecordingTarget first(m_job);
  first.onNote = [&](const RecordingTarget::Note& note, CExtrZip&) {
    if (note.kind == ExtrZipMessage::kProgress) {
      {
        std::lock_guard<std::mutex> guard(gate);
        started = true;
      }
      startedSignal.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  ASSERT_TRUE(m_job.Extract({slow}, m_dest, &first));
  {
    std::unique_lock<std::mutex> guard(gate);
    ASSERT_TRUE(startedSignal.wait_for(guard, std::chrono::seconds(10), [&] { return started; }));
  }

  RecordingTarget second(m_job);
  ASSERT_TRUE(m_job.Extract({quick}, m_dest, &second));
  ASSERT_TRUE(WaitForWorker(m_job));
  EXPECT_EQ(m_job.Result(), ExtractResult::kOk);
  EXPECT_EQ(second.States(),
            (std::vector<ExtractState>{ExtractState::kOpening, ExtractState::kExtracting,
                                       ExtractState::kCompleted}));
  EXPECT_EQ(ReadFileBytes(m_dest + "/q.txt"), "quick");
  for (const auto& note : first.Notes()) {
    EXPECT_EQ(note.result, ExtractResult::kOk);  // its failure never reached it
    EXPECT_NE(note.state, ExtractState::kCompleted);
  }
  EXPECT_LT(Tree(m_dest).size(), 41u);  // the slow job did not finish
}

TEST_F(CExtrZipTest, BombsAreRefusedBeforeTheyFillTheDisk) {
  // About 1 MB that unpacks to 1 GiB of zeros: refused for the free space
  // the stated size would need.
  std::string zeros = Archive("zeros.zip", {ZipZeros("zeros.bin", 1ull << 30)});
  EXPECT_LT(fs::file_size(zeros), 2u << 20);
  {
    FreeSpaceStandIn free(512ull << 20);
    ASSERT_EQ(Run({zeros}), ExtractResult::kNoSpace);
    ExpectFailedForSpace(m_job, m_target, m_dest);
  }

  // Overlapping entries: 256 directory entries that all point at one
  // 4 MiB kernel state 1 GiB from a few kilobytes; each is refused as
  // unsafe, the first before anything is written.
  std::vector<ZipFixtureEntry> entries{ZipZeros("kernel", 4u << 20)};
  for (int i = 1; i < 256; ++i) {
    ZipFixtureEntry copy = entries.front();
    copy.name = "copy" + std::to_string(i);
    copy.rawBody = "";
    copy.statedOffset = 0;
    entries.push_back(copy);
  }
  std::string overlapping = Archive("overlap.zip", entries);
  EXPECT_LT(fs::file_size(overlapping), 100u << 10);
  FreeSpaceStandIn plenty(1ull << 40);
  RecordingTarget target(m_job);
  ASSERT_TRUE(m_job.Extract({overlapping}, m_dest, &target));
  ASSERT_TRUE(WaitForWorker(m_job));
  EXPECT_EQ(m_job.Result(), ExtractResult::kExtractFailed);
  EXPECT_EQ(m_job.Cause(), StopCause::kUnsafeEntry);
  EXPECT_TRUE(!fs::exists(m_dest) || Tree(m_dest).empty());
}

TEST_F(CExtrZipTest, FilesToOverwriteGiveTheirRoomBack) {
  // An update over an installed game needs room only beyond the files it
  // replaces.
  std::string archive = Archive(
      "update.zip", {ZipFile("game.bin", PatternBytes(300000, 1)), ZipFile("new.txt", "new")});
  FreeSpaceStandIn free(1000);
  ASSERT_EQ(Run({archive}), ExtractResult::kNoSpace);
  fs::create_directories(m_dest);
  WriteFileBytes(m_dest + "/game.bin", PatternBytes(300000, 2));
  ASSERT_EQ(Run({archive}), ExtractResult::kOk);
  EXPECT_EQ(ReadFileBytes(m_dest + "/game.bin"), PatternBytes(300000, 1));
}

}  // namespace

namespace {

// Archives that need Zip64: more than 65,535 entries, and an entry of more
// than 4 GiB (deflated zeros). Both are extracted whole, with the sizes
// counted in 64 bits.
TEST_F(CExtrZipTest, Zip64ArchivesAreExtracted) {
  std::vector<ZipFixtureEntry> many;
  for (uint32_t i = 0; i < 65537; ++i)
    many.push_back(ZipFile("d" + std::to_string(i % 64) + "/f" + std::to_string(i), "x"));
  const uint64_t hugeSize = (4ull << 30) + 4097;
  struct Case {
    const char* what;
    std::vector<ZipFixtureEntry> entries;
    uint64_t total;
    std::string probe;  // a file that must be there
    uint64_t probeSize;
  };
  const Case cases[] = {
      {"65,537 entries", many, 65537, "d63/f65535", 1},
      {"an entry over 4 GiB",
       {ZipFile("small.txt", "ok"), ZipZeros("zeros.bin", hugeSize)},
       hugeSize + 2,
       "zeros.bin",
       hugeSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_dest);
    // Writing 4 GiB takes its time on a busy machine.
    ASSERT_EQ(Run({Archive("zip64.zip", c.entries)}, 100000), ExtractResult::kOk);
    EXPECT_EQ(m_job.State(), ExtractState::kCompleted);
    uint64_t current = 0, total = 0;
    m_job.GetProgress(current, total);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(current, c.total);
    EXPECT_EQ(fs::file_size(m_dest + "/" + c.probe), c.probeSize);
  }
  fs::remove_all(m_dest);
}

}  // namespace