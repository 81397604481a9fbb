#include "platform/install_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"

namespace {

mode_t ModeOf(const std::string& path) {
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
  std::string target = dir / "installed here/vantexor";
  std::string source = dir / "new";
  ASSERT_TRUE(WriteFileBytes(target, "old"));
  ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
  std::string content = PatternBytes(300000);
  ASSERT_TRUE(WriteFileBytes(source, content));

  ASSERT_TRUE(platform::InstallFileOver(source, target));
  EXPECT_EQ(ReadFileBytes(target), content);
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

TEST(InstallFile, MarkExecutableFollowsTheReadBits) {
  TempDir dir;
  const std::string path = dir / "Vantexor.exe";
  ASSERT_TRUE(WriteFileBytes(path, "x"));
  for (auto [before, after] : {std::pair<mode_t, mode_t>{0644, 0755}, {0600, 0700}, {0640, 0750}}) {
    ASSERT_EQ(::chmod(path.c_str(), before), 0);
    EXPECT_TRUE(platform::MarkExecutable(path));
    EXPECT_EQ(ModeOf(path), after) << std::oct << before;
  }
  EXPECT_FALSE(platform::MarkExecutable(dir / "missing"));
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

}  // namespace
