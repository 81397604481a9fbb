#include "platform/install_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"

namespace {

mode_t ModeOf(const std::string& path) {
  // Zeroed first, so a path that cannot be read gives mode 0 and not leftover memory.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Only the target itself may be left in its folder afterwards.
size_t EntriesIn(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

TEST(InstallFile, ReplacesContentKeepsPermissionBits) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "installed here"));
  // The space in the folder name is deliberate; the path must be taken whole.
  std::string target = dir / "installed here/vantexor";
  std::string source = dir / "new";
  ASSERT_TRUE(WriteFileBytes(target, "old"));
  ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
  std::string content = PatternBytes(300000);
  ASSERT_TRUE(WriteFileBytes(source, content));

  ASSERT_TRUE(platform::InstallFileOver(source, target));
  EXPECT_EQ(ReadFileBytes(target), content);
  // 0750 was set on the old file, so the mode must come from the target and not from the source.
  EXPECT_EQ(ModeOf(target), 0750u);
  EXPECT_EQ(EntriesIn(dir / "installed here"), 1u);
  EXPECT_EQ(ReadFileBytes(source), content);
}

TEST(InstallFile, FailureLeavesTargetAsItWas) {
  TempDir dir;
  std::string target = dir / "vantexor";
  ASSERT_TRUE(WriteFileBytes(target, "old"));
  EXPECT_FALSE(platform::InstallFileOver(dir / "missing", target));
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(EntriesIn(dir.Path()), 1u);
  // A folder that cannot take the new file.
  EXPECT_FALSE(platform::InstallFileOver(target, dir / "no such folder/vantexor"));
}

TEST(InstallFile, PackageManagersFoldersAndWritableFolders) {
  TempDir dir;
  std::filesystem::create_directories(dir / "usr/bin");
  std::filesystem::create_directory_symlink("/usr/bin", dir / "linked");
  struct Case {
    std::string path;
    bool packaged;
  } cases[] = {
      {"/usr/bin/vantexor", true},
      {"/usr/local/bin/vantexor", false},
      {"/usr/share/doc/vantexor", false},  // not a program folder
      // No such folder, on any machine (not /usr/libexec/vantexor, which the
      // package installs): nothing is known.
      {"/usr/libexec/vantexor-no-such-folder-" + std::to_string(::getpid()) + "/x", false},
      {dir / "usr/bin/vantexor", false},  // an unpacked copy
      {dir / "linked/vantexor", true},    // links are followed
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::InPackageManagersFolder(c.path), c.packaged) << c.path;
  EXPECT_TRUE(platform::CanReplaceFile(dir / "vantexor"));
  EXPECT_FALSE(platform::CanReplaceFile(dir / "missing/vantexor"));
}

// The copy keeps the bytes it read whatever happens to the original, and
// nobody can write to it; links, folders and files above the bound give
// none.
TEST(SealedCopy, HoldsWhatWasReadAndCannotBeChanged) {
  TempDir dir;
  const std::string original = dir / "update";
  ASSERT_TRUE(WriteFileBytes(original, "verified bytes"));
  std::unique_ptr<platform::SealedCopy> copy = platform::SealedCopy::Make(original, 1024);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(WriteFileBytes(dir / "other", "other bytes"));
  ASSERT_EQ(::rename((dir / "other").c_str(), original.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(copy->Path()), "verified bytes");
  EXPECT_FALSE(WriteFileBytes(copy->Path(), "changed"));
  EXPECT_EQ(ReadFileBytes(copy->Path()), "verified bytes");
  EXPECT_EQ(ModeOf(copy->Path()) & 0100, 0100u);

  ASSERT_EQ(::symlink(original.c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(platform::SealedCopy::Make(dir / "link", 1024));
  EXPECT_FALSE(platform::SealedCopy::Make(dir.Path(), 1024));
  EXPECT_FALSE(platform::SealedCopy::Make(original, 10));
  EXPECT_FALSE(platform::SealedCopy::Make(dir / "missing", 1024));
}

}  // namespace
