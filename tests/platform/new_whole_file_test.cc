// A file written whole: under its name only with all its bytes, never
// replacing what it must not, and nothing left behind when it fails.

#include "platform/new_whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/FailingWrite.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WholeFile, WrittenReplacedOrRefusedAsAsked) {
  struct Case {
    const char* what;
    const char* before;  // the file's bytes beforehand; null: no file
    bool replace;
    platform::WholeFileResult result;
    const char* after;
  };
  const Case cases[] = {
      {"a new name", nullptr, false, platform::WholeFileResult::kWritten, "new bytes"},
      {"a new name, replace allowed", nullptr, true, platform::WholeFileResult::kWritten,
       "new bytes"},
      {"a taken name is left alone", "old", false, platform::WholeFileResult::kNameTaken, "old"},
      {"a taken name is replaced", "old", true, platform::WholeFileResult::kWritten, "new bytes"},
  };
  const std::string bytes = "new bytes";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.before != nullptr) {
      ASSERT_TRUE(WriteFileBytes(dir / "f.bin", c.before));
    }
    EXPECT_EQ(platform::WriteWholeFile(dir.Path(), dir / "f.bin", dir / "f.bin.part", bytes.data(),
                                       bytes.size(), c.replace),
              c.result);
    EXPECT_EQ(ReadFileBytes(dir / "f.bin"), c.after);
    // No staging file or other name is left.
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"f.bin"});
  }
}

TEST(WholeFile, ModeIsThatOfANewFile) {
  TempDir dir;
  const std::string bytes(70000, 'x');
  ASSERT_EQ(platform::WriteWholeFile(dir.Path(), dir / "f", dir / "f.part", bytes.data(),
                                     bytes.size(), false),
            platform::WholeFileResult::kWritten);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u & ~platform::CurrentUmask());
  EXPECT_EQ(ReadFileBytes(dir / "f"), bytes);
}

TEST(WholeFile, FailureLeavesNothingUnderEitherName) {
  TempDir dir;
  const std::string bytes(10000, 'y');
  // No folder to write in.
  EXPECT_EQ(platform::WriteWholeFile(dir / "missing", dir / "missing/f", dir / "missing/f.part",
                                     bytes.data(), bytes.size(), false),
            platform::WholeFileResult::kFailed);
  // A disk without room past 4096 bytes (EFBIG), with and without a file of
  // the name to replace: the old file stays whole.
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "replacing" : "new");
    if (before) {
      ASSERT_TRUE(WriteFileBytes(dir / "f", "old"));
    }
    {
      FailingWrite full(4096, false);
      EXPECT_EQ(platform::WriteWholeFile(dir.Path(), dir / "f", dir / "f.part", bytes.data(),
                                         bytes.size(), true),
                platform::WholeFileResult::kFailed);
      EXPECT_GT(full.Hits(), 0);
    }
    EXPECT_EQ(NamesIn(dir.Path()),
              before ? std::vector<std::string>{"f"} : std::vector<std::string>{});
    if (before) {
      EXPECT_EQ(ReadFileBytes(dir / "f"), "old");
    }
  }
}

}  // namespace
