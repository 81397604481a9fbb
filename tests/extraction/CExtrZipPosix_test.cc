// The extraction job's tests that need what only a POSIX system has: file
// modes and the umask, a mounted small file system, the file size limit.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "extraction/CExtrZipFixture.h"
#include "support/FailingWrite.h"

namespace {

using namespace extraction_test;

// The old file's mode must neither block the write nor survive it: 0444 becomes the entry's 0640.
// The expected value needs a umask that spares group read; 022 leaves 0640 as it is, 077 would
// give 0600.
TEST_F(CExtrZipTest, ReadOnlyFileAtTheDestinationIsOverwrittenWithTheEntryMode) {
  fs::create_directories(m_dest);
  WriteFileBytes(m_dest + "/f.txt", "old contents");
  ASSERT_EQ(::chmod((m_dest + "/f.txt").c_str(), 0444), 0);
  ASSERT_EQ(Run({Archive("a.zip", {ZipFile("f.txt", "new", 0100640)})}), ExtractResult::kOk);
  EXPECT_EQ(ReadFileBytes(m_dest + "/f.txt"), "new");
  struct stat st;
  ASSERT_EQ(::stat((m_dest + "/f.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The same on a real small file system, where this machine lets a test
// mount one.
TEST_F(CExtrZipTest, SmallRealDiskGivesTheSpaceCause) {
  const std::string disk = m_dir / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  // Unmounts when the test body is left, also by a failed assertion, and so before the fixture's
  // m_dir goes. MNT_DETACH detaches the mount even while something on it is still in use.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  // Either file fits the 4 MiB disk alone, but together they need 6 MiB, so the job has to add up
  // the sizes before it writes.
  std::string archive = Archive("big.zip", {ZipFile("a.bin", PatternBytes(3u << 20, 1)),
                                            ZipFile("b.bin", PatternBytes(3u << 20, 2))});
  const std::string dest = disk + "/game";
  // Run() would extract to m_dest, which is not on the small disk, so the job is started by hand
  // with a target of its own.
  RecordingTarget target(m_job);
  ASSERT_TRUE(m_job.Extract({archive}, dest, &target));
  ASSERT_TRUE(WaitForWorker(m_job));
  ExpectFailedForSpace(m_job, target, dest);

  // A disk that fills while the job writes (here it runs out of files):
  // the same cause, and no entry is left half-written.
  const std::string few = m_dir / "few";
  fs::create_directories(few);
  // Forty files of 12 bytes are 480 bytes, so the free-space check passes and the failure comes
  // while files are being made. The mount's root and the game folder use up inodes too.
  ASSERT_EQ(::mount("tmpfs", few.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,nr_inodes=12"),
            0);
  Unmount unmountFew{few};
  std::vector<ZipFixtureEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back(ZipFile("f" + std::to_string(i), "twelve bytes"));
  RecordingTarget second(m_job);
  ASSERT_TRUE(m_job.Extract({Archive("many.zip", entries)}, few + "/game", &second));
  ASSERT_TRUE(WaitForWorker(m_job));
  // Unlike the check up front, which gives kNoSpace as the result, running out midway is a failed
  // extraction; only the cause is shared.
  EXPECT_EQ(m_job.Result(), ExtractResult::kExtractFailed);
  EXPECT_EQ(m_job.Cause(), StopCause::kNoSpace);
  for (const auto& item : fs::directory_iterator(few + "/game")) {
    EXPECT_EQ(ReadFileBytes(item.path()), "twelve bytes") << item.path();
  }
}

// Traced for umask 022: setuid 04755 loses its special bit and gives 0755, 01666 gives 0644, and
// the folder stored as 0500 gains owner write and gives 0700. The DOS read-only file stays without
// owner write, at 0444.
TEST_F(CExtrZipTest, ModesAreMaskedToOwnerWritableAndTheUmask) {
  ZipFixtureEntry dosReadOnly = ZipFile("dos-ro.txt", "r", 0);
  dosReadOnly.dosAttributes = 0x01;
  std::string archive = Archive(
      "modes.zip", {ZipFolder("open/", 040777), ZipFile("open/all.sh", "a", 0100777),
                    ZipFile("setuid", "u", 0104755), ZipFile("setgid", "g", 0102775),
                    ZipFile("sticky-shared", "s", 0101666), ZipFile("private", "p", 0100600),
                    ZipFolder("closed/", 040500), dosReadOnly});
  struct Case {
    mode_t umask;
    std::vector<std::pair<std::string, mode_t>> modes;
  };
  const Case cases[] = {
      {022,
       {{"open", 0755},
        {"open/all.sh", 0755},
        {"setuid", 0755},
        {"setgid", 0755},
        {"sticky-shared", 0644},
        {"private", 0600},
        {"closed", 0700},
        {"dos-ro.txt", 0444}}},
      {077,
       {{"open", 0700},
        {"open/all.sh", 0700},
        {"setuid", 0700},
        {"setgid", 0700},
        {"sticky-shared", 0600},
        {"private", 0600},
        {"closed", 0700},
        {"dos-ro.txt", 0400}}},
  };
  // The umask belongs to the whole process and can be read only by setting it, so this call is
  // made for its return value.
  const mode_t saved = ::umask(022);
  for (const Case& c : cases) {
    ::umask(c.umask);
    // Starts from nothing, so that no file or folder of the previous umask's round lends its mode
    // to this one.
    fs::remove_all(m_dest);
    EXPECT_EQ(Run({archive}), ExtractResult::kOk);
    for (const auto& [name, mode] : c.modes) {
      struct stat st;
      ASSERT_EQ(::lstat((m_dest + "/" + name).c_str(), &st), 0) << name;
      // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, so one that
      // survived would fail here.
      EXPECT_EQ(st.st_mode & 07777, mode) << name << " umask " << std::oct << c.umask;
    }
  }
  ::umask(saved);
}

TEST_F(CExtrZipTest, FailedWriteLeavesNoPartialFile) {
  std::string archive =
      Archive("w.zip", {ZipFile("small.txt", "fits"), ZipFile("big.bin", PatternBytes(300000, 3))});
  {
    FailingWrite full(100000, false);
    ASSERT_EQ(Run({archive}), ExtractResult::kExtractFailed);
    // Shows that the write error was really met, so the failed result is not due to something
    // else.
    EXPECT_GT(full.Hits(), 0);
  }
  EXPECT_EQ(m_job.Cause(), StopCause::kWriteFailed);
  // The entry finished before the error stays; the 300000-byte one that broke off is gone.
  EXPECT_EQ(Tree(m_dest), std::vector<std::string>{"small.txt"});
}

}  // namespace
