// The private temporary folder: a fixed file name inside it must not be
// reachable by another user, so only a real folder of our own counts.

#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

TEST(PrivateFolder, MadeOrReusedOnlyWhenItIsOursAlone) {
  TempDir dir;
  // Missing: made closed to others.
  EXPECT_EQ(platform::PrivateFolder(dir.Path(), "fresh"), dir / "fresh/");
  EXPECT_EQ(ModeOf(dir / "fresh"), 0700u);
  // Ours but open to others: closed, then used.
  ASSERT_EQ(::mkdir((dir / "open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
  EXPECT_EQ(platform::PrivateFolder(dir.Path() + "/", "open"), dir / "open/");
  EXPECT_EQ(ModeOf(dir / "open"), 0700u);

  // A link to a folder, a plain file, a name with a separator: refused, and
  // what the link points at is left as it was.
  ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0755), 0);
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
  ASSERT_TRUE(WriteFileBytes(dir / "plain", "x"));
  for (const char* name : {"link", "plain", "a/b", ""}) {
    EXPECT_EQ(platform::PrivateFolder(dir.Path(), name), "") << name;
  }
  EXPECT_EQ(ModeOf(dir / "elsewhere"), 0755u);

  // Another user's folder (only root can make one to try).
  if (::geteuid() == 0) {
    ASSERT_EQ(::mkdir((dir / "theirs").c_str(), 0700), 0);
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::PrivateFolder(dir.Path(), "theirs"), "");
  }
}

TEST(PrivateFolder, TempFolderAndItsFilesAreOursAlone) {
  std::string folder = platform::TempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 077, 0u);

  std::string file = platform::CreateTempFile("rgn");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.rfind(folder + "rgn", 0), 0u) << file;
  EXPECT_TRUE(platform::RemoveFile(file));
}

// A folder on a file system mounted without programs is refused; mounting
// one needs the right to, which only some test machines give.
TEST(FolderAllowsPrograms, NoexecMountIsRefused) {
  TempDir dir;
  EXPECT_TRUE(platform::FolderAllowsPrograms(dir.Path()));
  EXPECT_FALSE(platform::FolderAllowsPrograms(dir / "missing"));
  ASSERT_TRUE(std::filesystem::create_directory(dir / "noexec"));
  if (::mount("tmpfs", (dir / "noexec").c_str(), "tmpfs", MS_NOEXEC, "size=1m") != 0) {
    GTEST_SKIP() << "no right to mount a file system here";
  }
  EXPECT_FALSE(platform::FolderAllowsPrograms(dir / "noexec"));
  ::umount((dir / "noexec").c_str());
}

}  // namespace
