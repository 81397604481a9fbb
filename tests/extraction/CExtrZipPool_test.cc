/*
 * Checks that unpacking an archive with several workers gives what unpacking it entry by entry
 * gives, and what remains on disk when the work is stopped or fails. Tests build an archive from
 * entry descriptions, open it as a platform::ZipArchive and hand that to CExtrZipPool::Run with
 * four workers, a progress callback, a keep-going callback and a byte count to fill in. Entries
 * must be independent of each other before a pool may take them in any order, so that judgement
 * has a table of its own. A stop keeps files cut short, while a damaged entry leaves only whole
 * files behind.
 */
#include "extraction/CExtrZipPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>

#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace fs = std::filesystem;

namespace {

// The entries a/buffer (65535 bytes) and a/buffer+1 (65536) sit on either side of this size, so a
// change here has to be made there too.
constexpr uint32_t kBuffer = 65535;

// Every path below `root` with what a reader sees of it: kind and mode, and
// for a file its time and bytes. A folder's time is when its last entry was
// made, which the archive does not set, so two runs may differ in it.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    // Reads the entry itself without following a link, so a link in one tree and a file in the
    // other would compare as different.
    const fs::file_status status = fs::symlink_status(item.path());
    std::string what = std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<unsigned>(status.permissions()));
    if (status.type() == fs::file_type::regular) {
      what += " " + std::to_string(fs::last_write_time(item.path()).time_since_epoch().count()) +
              " " + ReadFileBytes(item.path().string());
    }
    // Keys are relative to the root and the map sorts them, so two trees compare equal whatever
    // their roots are called and in whatever order the folders are walked.
    tree[fs::relative(item.path(), root).generic_string()] = what;
  }
  return tree;
}

// Makes repeatable text that compresses, by gluing together slices of one word list. A slice
// starts at 0 to 39 and is 7 to 26 long, so it ends by 65 at the latest, inside the 67 characters
// of the list. Unsigned wrap-around keeps the sequence the same everywhere, and the last slice is
// trimmed to the exact length.
std::string TextLike(size_t length, uint32_t seed) {
  std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu\n";
  std::string out;
  uint32_t x = seed;
  while (out.size() < length) {
    x = x * 1103515245u + 12345u;
    out += words.substr((x >> 8) % 40, 7 + (x >> 20) % 20);
  }
  out.resize(length);
  return out;
}

class CExtrZipPoolTest : public ::testing::Test {
 protected:
  std::string Archive(const std::vector<ZipFixtureEntry>& entries) {
    // The counter gives a0.zip, a1.zip and so on, so a test that builds several archives does not
    // overwrite an earlier one.
    std::string path = m_dir / ("a" + std::to_string(m_archives++) + ".zip");
    EXPECT_TRUE(WriteFileBytes(path, BuildZip(entries)));
    return path;
  }
  // Sixteen entries of 1 MiB each.
  static std::vector<ZipFixtureEntry> Equal(int count = 16) {
    std::vector<ZipFixtureEntry> entries;
    for (int i = 0; i < count; ++i)
      entries.push_back(ZipFile("e" + std::to_string(i), PatternBytes(1 << 20, i)));
    return entries;
  }

  TempDir m_dir;
  int m_archives = 0;
};

TEST_F(CExtrZipPoolTest, WritesTheSameTreeAsOneEntryAfterAnother) {
  ZipFixtureEntry stored = ZipFile("s/stored.bin", PatternBytes(5 << 20, 9), 0100600);
  stored.method = 0;
  // Mode 0 together with the DOS read-only bit: the file's permissions have to come from the DOS
  // attribute.
  ZipFixtureEntry dosReadOnly = ZipFile("dos.txt", "ro", 0);
  dosReadOnly.dosAttributes = 0x01;
  std::vector<ZipFixtureEntry> entries = {
      ZipFolder("a/"),
      ZipFolder("a/b/", 040700),
      ZipFile("a/b/empty", ""),
      ZipFile("a/one", "1"),
      ZipFile("a/buffer", PatternBytes(65535, 2)),
      ZipFile("a/buffer+1", PatternBytes(65536, 3), 0100755),
      ZipFile("a/b/text.cfg", TextLike(300000, 4)),
      ZipFile("big/whole.bin", PatternBytes(3 << 19, 5)),  // 1.5 MiB, in one go
      ZipFile("big/stream.txt", TextLike(3 << 20, 6)),     // 3 MiB, streamed
      ZipFile("big/limit.txt", TextLike(2 << 20, 7)),      // exactly at the limit
      stored,
      dosReadOnly,
  };
  // Small files in seven folders that have no folder entry of their own, so workers busy with
  // different files need the same missing parent. File 0 is empty; odd ones hold text, even ones a
  // pattern.
  for (int i = 0; i < 200; ++i)
    entries.push_back(ZipFile("many/" + std::to_string(i % 7) + "/f" + std::to_string(i),
                              i % 2 ? TextLike(1000 + i * 97, i) : PatternBytes(i * 31, i)));
  std::string path = Archive(entries);

  platform::ZipArchive zip;
  ASSERT_TRUE(zip.Open(path));
  // The comparison below only makes sense if this holds: with dependent entries the result could
  // change with the order of the workers.
  ASSERT_TRUE(zip.EntriesAreIndependent());
  const std::string inOrder = m_dir / "in-order";
  // The reference tree, written by one thread in archive order from the same open archive that the
  // pool reads afterwards.
  for (uint32_t i = 0; i < zip.EntryCount(); ++i) {
    ASSERT_EQ(zip.ExtractEntry(i, inOrder, nullptr, nullptr, kBuffer), platform::ZipExtract::kDone);
  }
  uint64_t total = 0;
  for (const auto& entry : entries) total += entry.data.size();

  const std::string pooled = m_dir / "pooled";
  std::vector<uint64_t> reports;
  uint64_t done = 0;
  EXPECT_EQ(CExtrZipPool::Run(
                zip, pooled, 4, kBuffer,
                [&](uint64_t written) {
                  // The vector has no lock, so the pool must not enter this callback from two
                  // threads at once.
                  reports.push_back(written);
                  return true;
                },
                [] { return true; }, done),
            platform::ZipExtract::kDone);
  EXPECT_EQ(done, total);
  EXPECT_EQ(Snapshot(pooled), Snapshot(inOrder));
  ASSERT_FALSE(reports.empty());
  // Progress is a running total that may repeat but not fall back, and its last value is the full
  // unpacked size.
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  EXPECT_EQ(reports.back(), total);
}

TEST_F(CExtrZipPoolTest, EntriesThatDependOnTheirOrderAreNotIndependent) {
  ZipFixtureEntry encrypted = ZipFile("enc", "x");
  encrypted.encrypted = true;
  ZipFixtureEntry method14 = ZipFile("m14", "x");
  method14.method = 14;
  ZipFixtureEntry shared = ZipFile("shared", "x");
  // An offset of 0 points this entry at the start of the archive, where x, the first entry, lies.
  shared.statedOffset = 0;
  struct Case {
    const char* what;
    std::vector<ZipFixtureEntry> entries;
    bool independent;
  };
  // Each dependent case has a harmless first entry or a clash between two, so the verdict must
  // come from looking at the whole list. For example "./d\x" has to be reduced to d/x before the
  // clash with the first name shows.
  const Case cases[] = {
      {"distinct files and folders",
       {ZipFolder("d/"), ZipFile("d/x", "1"), ZipFile("y", "2")},
       true},
      {"the same name twice", {ZipFile("x", "1"), ZipFile("x", "2")}, false},
      {"the same target by another spelling", {ZipFile("d/x", "1"), ZipFile("./d\\x", "2")}, false},
      {"a file where a folder goes", {ZipFile("d", "1"), ZipFile("d/x", "2")}, false},
      {"a file and a folder entry of one name", {ZipFile("d", "1"), ZipFolder("d/")}, false},
      {"one folder entry twice", {ZipFolder("d/", 040755), ZipFolder("d/", 040700)}, false},
      {"a parent-folder name", {ZipFile("x", "1"), ZipFile("../x", "2")}, false},
      {"an encrypted entry", {ZipFile("x", "1"), encrypted}, false},
      {"an unsupported method", {ZipFile("x", "1"), method14}, false},
      {"shared data", {ZipFile("x", "1"), shared}, false},
  };
  for (const Case& c : cases) {
    platform::ZipArchive zip;
    ASSERT_TRUE(zip.Open(Archive(c.entries))) << c.what;
    EXPECT_EQ(zip.EntriesAreIndependent(), c.independent) << c.what;
  }
}

TEST_F(CExtrZipPoolTest, StopKeepsWhatWasWritten) {
  std::vector<ZipFixtureEntry> entries = Equal();
  platform::ZipArchive zip;
  ASSERT_TRUE(zip.Open(Archive(entries)));
  const std::string dest = m_dir / "out";
  std::atomic<int> calls{0};
  uint64_t done = 0;
  // fetch_add returns the count before adding, so calls 1 to 40 answer true and every later one
  // false. The counter is atomic because workers may ask at the same time.
  EXPECT_EQ(CExtrZipPool::Run(
                zip, dest, 4, kBuffer, [](uint64_t) { return true; },
                [&] { return calls.fetch_add(1) < 40; }, done),
            platform::ZipExtract::kStopped);
  uint64_t onDisk = 0;
  int partial = 0;
  for (const auto& item : fs::directory_iterator(dest)) {
    onDisk += fs::file_size(item.path());
    // A whole entry is 1 MiB, so anything shorter was interrupted in the middle.
    if (fs::file_size(item.path()) < (1u << 20)) ++partial;
  }
  EXPECT_LT(done, 16u << 20);
  EXPECT_LT(onDisk, 16u << 20);
  EXPECT_GT(partial, 0);  // cut short by the stop, and kept
}

TEST_F(CExtrZipPoolTest, FailureLeavesOnlyWholeEntries) {
  for (bool streamed : {false, true}) {
    std::vector<ZipFixtureEntry> entries = Equal();
    if (streamed) {
      // Past the size unpacked in one go: streamed, and checked at the end.
      entries.resize(10);
      for (size_t i = 0; i < entries.size(); ++i) entries[i].data = TextLike(3 << 20, i);
    }
    // A stated checksum that does not match the data, so e5 unpacks but fails its check.
    entries[5].crc = 1;
    platform::ZipArchive zip;
    ASSERT_TRUE(zip.Open(Archive(entries)));
    const std::string dest = m_dir / (streamed ? "streamed" : "whole");
    uint64_t done = 0;
    EXPECT_EQ(CExtrZipPool::Run(
                  zip, dest, 4, kBuffer, [](uint64_t) { return true; }, [] { return true; }, done),
              platform::ZipExtract::kDamaged);
    // Every entry before the failed one is there, whole; of those after
    // it, only whole ones.
    EXPECT_FALSE(fs::exists(dest + "/e5"));
    // Entries e0 to e4 are compared unconditionally, so a missing one fails the test. Later ones
    // may or may not have been finished by other workers when e5 failed, and are compared only if
    // present.
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string file = dest + "/e" + std::to_string(i);
      if (i < 5 || fs::exists(file)) {
        EXPECT_EQ(ReadFileBytes(file), entries[i].data) << file;
      }
    }
  }
}

}  // namespace
