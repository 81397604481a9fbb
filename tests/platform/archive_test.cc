#include "platform/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

struct ProgressLog {
  std::vector<std::pair<uint64_t, uint64_t>> calls;  // (entry size, written)
  int stopAfter = -1;                                // calls before returning false
};

bool RecordProgress(uint64_t size, uint64_t written, void* arg) {
  auto* log = static_cast<ProgressLog*>(arg);
  log->calls.emplace_back(size, written);
  return log->stopAfter < 0 || static_cast<int>(log->calls.size()) < log->stopAfter;
}

// Uses lstat so that a link shows up as a link and not as its target. A missing path gives 0,
// which matches no file type.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  std::string Archive(const std::vector<ZipFixtureEntry>& entries,
                      const std::string& name = "a.zip") {
    std::string path = m_dir / name;
    EXPECT_TRUE(WriteFileBytes(path, BuildZip(entries)));
    return path;
  }
  // Extracts every entry; returns the result of the first that is not done.
  platform::ZipExtract ExtractAll(platform::ZipArchive& zip, const std::string& dest,
                                  ProgressLog* log = nullptr) {
    for (uint32_t i = 0; i < zip.EntryCount(); ++i) {
      platform::ZipExtract r =
          zip.ExtractEntry(i, dest, log ? &RecordProgress : nullptr, log, 65535);
      if (r != platform::ZipExtract::kDone) return r;
    }
    return platform::ZipExtract::kDone;
  }

  TempDir m_dir;
};

// Both slashes separate, while drive letters, leading slashes, empty parts and "." are dropped. A
// ".." part refuses the whole name, even in a/../b, which would stay inside; dots within a longer
// part, as in "a..b", are ordinary characters.
TEST(ZipRelativeComponents, SeparatorsDrivesAndParents) {
  struct Case {
    const char* name;
    bool ok;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"a/b.txt", true, {"a", "b.txt"}},
      {"a\\b\\c", true, {"a", "b", "c"}},
      {"/etc/passwd", true, {"etc", "passwd"}},
      {"\\\\server\\share\\x", true, {"server", "share", "x"}},
      {"C:\\Windows\\x.dll", true, {"Windows", "x.dll"}},
      {"c:rel.txt", true, {"rel.txt"}},
      {"./a/./b//c", true, {"a", "b", "c"}},
      {"a..b/..c", true, {"a..b", "..c"}},
      {"dir/", true, {"dir"}},
      {"a/../b", false, {}},
      {"..", false, {}},
      {"..\\x", false, {}},
      {"C:..\\x", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parts;
    EXPECT_EQ(platform::ZipRelativeComponents(c.name, parts), c.ok) << c.name;
    // After a refusal the content of parts is left open, so it is not compared.
    if (c.ok) {
      EXPECT_EQ(parts, c.parts) << c.name;
    }
  }
}

TEST_F(ZipArchiveTest, ExtractsStoredDeflatedFoldersWithTimesAndModes) {
  const std::string big = PatternBytes(200000, 7) + std::string(100000, 'z');
  ZipFixtureEntry stored = ZipFile("s\\stored.bin", PatternBytes(70000, 3), 0100600);
  stored.method = 0;
  ZipFixtureEntry dosReadOnly = ZipFile("dos.txt", "ro", 0);
  dosReadOnly.dosAttributes = 0x01;
  std::string path = Archive({ZipFolder("empty/"), ZipFile("d/e/big.bin", big, 0100755), stored,
                              dosReadOnly, ZipFile("zero", "")});

  platform::ZipArchive zip;
  ASSERT_TRUE(zip.Open(path));
  ASSERT_EQ(zip.EntryCount(), 5u);
  platform::ZipEntryHeader header;
  ASSERT_TRUE(zip.GetEntryHeader(2, header));
  EXPECT_EQ(header.name, "s/stored.bin");
  EXPECT_EQ(header.uncompressedSize, 70000u);
  EXPECT_FALSE(zip.GetEntryHeader(5, header));

  const std::string dest = m_dir / "out";
  ProgressLog log;
  ASSERT_EQ(ExtractAll(zip, dest + "/", &log), platform::ZipExtract::kDone);

  EXPECT_TRUE(fs::is_directory(dest + "/empty"));
  EXPECT_EQ(ReadFileBytes(dest + "/d/e/big.bin"), big);
  EXPECT_EQ(ReadFileBytes(dest + "/s/stored.bin"), PatternBytes(70000, 3));
  EXPECT_EQ(ReadFileBytes(dest + "/dos.txt"), "ro");
  EXPECT_TRUE(fs::is_regular_file(dest + "/zero"));
  EXPECT_EQ(ModeOf(dest + "/d/e/big.bin") & 07777, 0755u);
  EXPECT_EQ(ModeOf(dest + "/s/stored.bin") & 07777, 0600u);
  EXPECT_EQ(ModeOf(dest + "/dos.txt") & 07777, 0444u);

  struct stat st;
  ASSERT_EQ(::stat((dest + "/d/e/big.bin").c_str(), &st), 0);
  struct tm local {};
  time_t mtime = st.st_mtime;
  localtime_r(&mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2020);
  EXPECT_EQ(local.tm_mon + 1, 6);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_min, 30);

  // Chunks of at most 65,535 bytes, reported after each, ending at the size.
  uint32_t previous = 0;
  uint32_t lastSize = 0;
  for (auto [size, written] : log.calls) {
    if (size != lastSize) previous = 0;
    EXPECT_GT(written, previous);
    EXPECT_LE(written - previous, 65535u);
    previous = written;
    lastSize = size;
  }
  EXPECT_EQ(log.calls.front(), std::make_pair(uint64_t{300000}, uint64_t{65535}));
  EXPECT_EQ(log.calls[4], std::make_pair(uint64_t{300000}, uint64_t{300000}));
}

TEST_F(ZipArchiveTest, NamesWithoutTheUtf8FlagAreCodePage437) {
  // In code page 437, 0x81 is ü, 0x94 is ö and 0xE1 is ß. The literal is split because the letters
  // b and e after an escape would otherwise be read as further hex digits.
  ZipFixtureEntry oem = ZipFile(
      "\x81"
      "ber\\gr\x94\xe1"
      "e.txt",
      "x");
  oem.utf8Name = false;
  std::string path = Archive({oem, ZipFile("caf\xc3\xa9.txt", "y")});
  platform::ZipArchive zip;
  ASSERT_TRUE(zip.Open(path));
  platform::ZipEntryHeader header;
  ASSERT_TRUE(zip.GetEntryHeader(0, header));
  EXPECT_EQ(header.name,
            "\xc3\xbc"
            "ber/gr\xc3\xb6\xc3\x9f"
            "e.txt");  // über/größe.txt
  ASSERT_TRUE(zip.GetEntryHeader(1, header));
  EXPECT_EQ(header.name, "caf\xc3\xa9.txt");
}

TEST_F(ZipArchiveTest, OpenRefusals) {
  std::string good = Archive({ZipFile("x", "y")});
  // Holds the same entry as the good archive, so the mode is the one reason for its refusal.
  std::string readOnly = Archive({ZipFile("x", "y")}, "ro.zip");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  std::string garbage = m_dir / "garbage.zip";
  WriteFileBytes(garbage, std::string(1000, 'x'));
  std::string tiny = m_dir / "tiny.zip";
  WriteFileBytes(tiny, "PK");
  std::string truncated = m_dir / "cut.zip";
  std::string bytes = BuildZip({ZipFile("x", PatternBytes(5000))});
  // A zip closes with an end record of at least 22 bytes; cutting 10 leaves it incomplete, though
  // the entry data before it is whole.
  WriteFileBytes(truncated, bytes.substr(0, bytes.size() - 10));

  for (const std::string& path :
       {m_dir / "missing.zip", readOnly, garbage, tiny, truncated, m_dir.Path()}) {
    platform::ZipArchive zip;
    std::string error;
    EXPECT_FALSE(zip.Open(path, &error)) << path;
    EXPECT_FALSE(error.empty()) << path;
    EXPECT_FALSE(zip.IsOpen());
  }

  // Held against a second opener until closed.
  platform::ZipArchive first;
  platform::ZipArchive second;
  ASSERT_TRUE(first.Open(good));
  // Both openers live in one process, so the hold has to work between two ZipArchive objects and
  // not just between processes.
  EXPECT_FALSE(second.Open(good));
  first.Close();
  EXPECT_TRUE(second.Open(good));
  // An empty archive opens with no entries.
  std::string empty = Archive({}, "empty.zip");
  platform::ZipArchive none;
  ASSERT_TRUE(none.Open(empty));
  EXPECT_EQ(none.EntryCount(), 0u);
}

TEST_F(ZipArchiveTest, DamagedAndUnsupportedEntriesFail) {
  using platform::ZipExtract;
  ZipFixtureEntry encrypted = ZipFile("enc.txt", "secret");
  encrypted.encrypted = true;
  ZipFixtureEntry method14 = ZipFile("m14.bin", "raw data");
  method14.method = 14;
  ZipFixtureEntry badCrc = ZipFile("crc.bin", PatternBytes(1000));
  badCrc.crc = 0x12345678;
  // Copied after the wrong CRC is set, so the same mismatch is also tried on the path without
  // decompression.
  ZipFixtureEntry badStoredCrc = badCrc;
  badStoredCrc.method = 0;
  // The stated size is wrong in both directions: 100,000 bytes declared as 1,000, then 1,000
  // declared as 5,000. Neither too much nor too little data may pass.
  ZipFixtureEntry understated = ZipFile("small.bin", PatternBytes(100000));
  understated.statedSize = 1000;
  ZipFixtureEntry overstated = ZipFile("large.bin", PatternBytes(1000));
  overstated.statedSize = 5000;
  ZipFixtureEntry parent = ZipFile("a/../../up.txt", "x");

  // Whatever the failure, nothing of the entry stays on disk.
  const std::pair<ZipFixtureEntry, ZipExtract> cases[] = {
      {encrypted, ZipExtract::kDamaged},   {method14, ZipExtract::kDamaged},
      {badCrc, ZipExtract::kDamaged},      {badStoredCrc, ZipExtract::kDamaged},
      {understated, ZipExtract::kDamaged}, {overstated, ZipExtract::kDamaged},
      {parent, ZipExtract::kUnsafe},
  };
  int n = 0;
  for (const auto& [entry, expected] : cases) {
    std::string path = Archive({entry}, "case" + std::to_string(n) + ".zip");
    // The increment belongs here, after the archive name has used n, so that case0.zip goes with
    // out0.
    std::string dest = m_dir / ("out" + std::to_string(n++));
    // Made beforehand because fs::is_empty throws on a missing path, and a refused entry may never
    // get as far as creating the folder.
    fs::create_directory(dest);
    platform::ZipArchive zip;
    // Opening succeeds for all of these; the fault shows when the entry is extracted.
    ASSERT_TRUE(zip.Open(path)) << entry.name;
    std::string error;
    EXPECT_EQ(zip.ExtractEntry(0, dest, nullptr, nullptr, 65535, &error), expected) << entry.name;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_empty(dest)) << entry.name;
  }
}

// A Zip64 size is read as it is stated; data that does not match it fails
// the entry's check.
TEST_F(ZipArchiveTest, Zip64SizesAreReadAndChecked) {
  ZipFixtureEntry huge = ZipFile("huge.bin", "x");
  huge.zip64Size = 0x100000000ull;
  std::string path = Archive({ZipFile("ok", "1"), huge});
  platform::ZipArchive zip;
  ASSERT_TRUE(zip.Open(path));
  platform::ZipEntryHeader header;
  EXPECT_TRUE(zip.GetEntryHeader(0, header));
  ASSERT_TRUE(zip.GetEntryHeader(1, header));
  EXPECT_EQ(header.uncompressedSize, 0x100000000ull);
  EXPECT_EQ(zip.ExtractEntry(1, m_dir / "out", nullptr, nullptr, 65535),
            platform::ZipExtract::kDamaged);
}

TEST_F(ZipArchiveTest, StopFromProgressKeepsTheBytesWritten) {
  std::string path = Archive({ZipFile("big.bin", PatternBytes(300000))});
  platform::ZipArchive zip;
  ASSERT_TRUE(zip.Open(path));
  ProgressLog log;
  log.stopAfter = 2;
  EXPECT_EQ(zip.ExtractEntry(0, m_dir / "out", &RecordProgress, &log, 65535),
            platform::ZipExtract::kStopped);
  EXPECT_EQ(log.calls.size(), 2u);
  // A stop differs from a failure: the two chunks already written, 131,070 bytes, stay on disk.
  EXPECT_EQ(fs::file_size(m_dir / "out/big.bin"), 2u * 65535u);
}

TEST_F(ZipArchiveTest, LinksAreNeverCreatedNorFollowed) {
  // A link entry becomes a file holding the link text; a later entry below
  // it then has no folder to go into.
  ZipFixtureEntry link = ZipFile("link", m_dir.Path(), 0120777);
  std::string path = Archive({link, ZipFile("link/escape.txt", "x")});
  const std::string dest = m_dir / "out";
  platform::ZipArchive zip;
  ASSERT_TRUE(zip.Open(path));
  platform::ZipEntryHeader header;
  ASSERT_TRUE(zip.GetEntryHeader(0, header));
  EXPECT_TRUE(header.isSymlink);
  EXPECT_EQ(zip.ExtractEntry(0, dest, nullptr, nullptr, 65535), platform::ZipExtract::kDone);
  EXPECT_TRUE(S_ISREG(ModeOf(dest + "/link")));
  // The 0777 of the link entry is not carried over; the file gets plain 0644.
  EXPECT_EQ(ModeOf(dest + "/link") & 0777, 0644u);
  EXPECT_EQ(ReadFileBytes(dest + "/link"), m_dir.Path());
  // Had the link been made, this entry would have landed in m_dir as escape.txt.
  EXPECT_EQ(zip.ExtractEntry(1, dest, nullptr, nullptr, 65535), platform::ZipExtract::kWriteFailed);
  EXPECT_FALSE(fs::exists(m_dir / "escape.txt"));

  // A link already inside the destination is not followed, neither as a
  // folder nor as the file itself.
  const std::string dest2 = m_dir / "out2";
  fs::create_directories(dest2);
  fs::create_directory(m_dir / "elsewhere");
  fs::create_directory_symlink(m_dir / "elsewhere", dest2 + "/sub");
  WriteFileBytes(m_dir / "victim.txt", "keep");
  fs::create_symlink(m_dir / "victim.txt", dest2 + "/file.txt");
  std::string path2 =
      Archive({ZipFile("sub/x.txt", "x"), ZipFile("file.txt", "overwrite")}, "b.zip");
  platform::ZipArchive zip2;
  ASSERT_TRUE(zip2.Open(path2));
  // Here a link is in the way, so the result is kUnsafe and not the kWriteFailed that the plain
  // file gave above.
  EXPECT_EQ(zip2.ExtractEntry(0, dest2, nullptr, nullptr, 65535), platform::ZipExtract::kUnsafe);
  EXPECT_EQ(zip2.ExtractEntry(1, dest2, nullptr, nullptr, 65535), platform::ZipExtract::kUnsafe);
  EXPECT_TRUE(fs::is_empty(m_dir / "elsewhere"));
  EXPECT_EQ(ReadFileBytes(m_dir / "victim.txt"), "keep");
}

TEST_F(ZipArchiveTest, EntryOverAPipeFailsAtOnce) {
  // Writing into a pipe would wait for a reader for ever, and no stop
  // could reach the job.
  const std::string dest = m_dir / "out";
  fs::create_directories(dest);
  ASSERT_EQ(::mkfifo((dest + "/x.txt").c_str(), 0666), 0);
  std::string path = Archive({ZipFile("x.txt", "data")}, "p.zip");
  platform::ZipArchive zip;
  ASSERT_TRUE(zip.Open(path));
  std::string error;
  EXPECT_EQ(zip.ExtractEntry(0, dest, nullptr, nullptr, 65535, &error),
            platform::ZipExtract::kWriteFailed);
  // The error must come from creating the file, which shows that the extraction did not get as far
  // as writing data.
  EXPECT_NE(error.find("create file"), std::string::npos) << error;
  // Cleaning up after the failure must not remove something the extraction did not create.
  EXPECT_TRUE(fs::is_fifo(dest + "/x.txt"));
}

TEST_F(ZipArchiveTest, ClearReadOnlyTargetOnlyTouchesReadOnlyFilesBelow) {
  const std::string dest = m_dir / "out";
  fs::create_directories(dest + "/d");
  WriteFileBytes(dest + "/d/ro.txt", "old");
  ::chmod((dest + "/d/ro.txt").c_str(), 0444);
  WriteFileBytes(dest + "/rw.txt", "old");
  ::chmod((dest + "/rw.txt").c_str(), 0640);
  // Stays unopened on purpose: ClearReadOnlyTarget works from the folder and name alone.
  platform::ZipArchive zip;

  // The name is split like an entry name, backslash included. True means a file was changed, and
  // 0444 gains just the owner's write bit to become 0644.
  EXPECT_TRUE(zip.ClearReadOnlyTarget(dest, "d\\ro.txt"));
  EXPECT_EQ(ModeOf(dest + "/d/ro.txt") & 0777, 0644u);
  // Already writable by its owner, so there is nothing to clear and the mode must stay the same.
  EXPECT_FALSE(zip.ClearReadOnlyTarget(dest, "rw.txt"));
  EXPECT_EQ(ModeOf(dest + "/rw.txt") & 0777, 0640u);
  // The owner may not write, though the group may: read-only all the same.
  WriteFileBytes(dest + "/group.txt", "old");
  ::chmod((dest + "/group.txt").c_str(), 0464);
  EXPECT_TRUE(zip.ClearReadOnlyTarget(dest, "group.txt"));
  EXPECT_EQ(ModeOf(dest + "/group.txt") & 0777, 0664u);
  EXPECT_FALSE(zip.ClearReadOnlyTarget(dest, "missing"));
  EXPECT_FALSE(zip.ClearReadOnlyTarget(dest, "d"));
  // A pipe is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((dest + "/pipe").c_str(), 0444), 0);
  // The pipe's mode 0444 would qualify, so its type alone must rule it out.
  EXPECT_FALSE(zip.ClearReadOnlyTarget(dest, "pipe"));

  WriteFileBytes(m_dir / "outside.txt", "x");
  ::chmod((m_dir / "outside.txt").c_str(), 0444);
  // The outside file is read-only and would be changed if reached; its mode at the end proves that
  // neither the ".." nor the link got there.
  EXPECT_FALSE(zip.ClearReadOnlyTarget(dest, "../outside.txt"));
  fs::create_symlink(m_dir / "outside.txt", dest + "/ln");
  EXPECT_FALSE(zip.ClearReadOnlyTarget(dest, "ln"));
  EXPECT_EQ(ModeOf(m_dir / "outside.txt") & 0777, 0444u);
}

}  // namespace
