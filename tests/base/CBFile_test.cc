#include "base/CBFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/TempDir.h"

namespace {

TEST(CBFile, SetEndGrowsAndTruncates) {
  TempDir dir;
  std::string path = dir / "f";
  CBFile file;
  ASSERT_TRUE(
      file.Create(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(file.Write("hello world", 11), 11u);
  // Grow far beyond the end: the file becomes that large and stays sparse.
  const uint64_t big = 5ull << 30;  // 5 GiB: positions are 64-bit
  ASSERT_TRUE(file.Seek(big));
  ASSERT_TRUE(file.SetEnd());
  EXPECT_EQ(file.GetSize(), big);
#if !defined(_WIN32)  // Windows reports no allocated size through stat
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 1u << 20);
#endif
  // Truncate inside: the data before the cut stays.
  ASSERT_TRUE(file.Seek(5));
  ASSERT_TRUE(file.SetEnd());
  EXPECT_EQ(file.GetSize(), 5u);
  file.Close();
  EXPECT_EQ(ReadFileBytes(path), "hello");
}

TEST(CBFile, ReadWriteAtUse64BitOffsetsAndLeavePosition) {
  TempDir dir;
  CBFile file;
  ASSERT_TRUE(
      file.Create(dir / "f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
  const uint64_t far = (4ull << 30) + 3;
  ASSERT_TRUE(file.WriteAt(far, "xyz", 3));
  EXPECT_EQ(file.GetSize(), far + 3);
  char back[3];
  ASSERT_TRUE(file.ReadAt(far, back, 3));
  EXPECT_EQ(std::string(back, 3), "xyz");
  EXPECT_FALSE(file.ReadAt(far + 3, back, 1));  // past the end
  // The stream position is still at the start.
  ASSERT_EQ(file.Write("ab", 2), 2u);
  ASSERT_TRUE(file.ReadAt(0, back, 2));
  EXPECT_EQ(std::string(back, 2), "ab");
}

TEST(CBFile, DispositionsAndFailures) {
  TempDir dir;
  std::string path = dir / "f";
  CBFile file;
  EXPECT_FALSE(file.Create(path, GENERIC_READ, 0, OPEN_EXISTING, 0));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(nullptr, 1), kStreamError);
  ASSERT_TRUE(file.Create(path, GENERIC_WRITE, 0, CREATE_NEW, 0));
  file.Close();
  EXPECT_FALSE(file.Create(path, GENERIC_WRITE, 0, CREATE_NEW, 0));
  ASSERT_TRUE(file.Create(path, GENERIC_READ, 0, OPEN_EXISTING, 0));
  EXPECT_EQ(file.Write("x", 1), kStreamError);  // opened for reading only
  file.Close();
  EXPECT_FALSE(file.Create(dir.Path(), GENERIC_READ, 0, OPEN_EXISTING, 0));  // a folder
  EXPECT_FALSE(file.Create(path, GENERIC_READ, 0, 99, 0));                   // unknown disposition
}

}  // namespace
