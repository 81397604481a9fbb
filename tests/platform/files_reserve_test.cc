// Reserving a large file's disk space ahead of its writes: done on a disk
// file system with room for what is still missing, never in memory, and
// never where it would leave the disk fuller than the writes themselves.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/files.h"
#include "support/LoopDisk.h"
#include "support/SmallDisk.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Bytes the file holds on its disk.
uint64_t HeldBytes(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_blocks) * 512 : 0;
}

// A sparse file of `size` bytes with its first `written` bytes written.
platform::FileHandle MakeFile(const std::string& path, uint64_t size, uint64_t written) {
  platform::FileHandle file =
      platform::OpenFile(path, true, true, platform::Disposition::kCreateNew);
  if (file == platform::kInvalidFile || !platform::TruncateFile(file, size)) return file;
  std::string piece(kMiB, 'x');
  for (uint64_t at = 0; at < written; at += kMiB) {
    platform::WriteFileAt(file, piece.data(), piece.size(), at);
  }
  platform::SyncFile(file);
  return file;
}

TEST(ReserveFileSpace, OnADiskOnlyWhenWhatIsMissingFitsWithRoomToSpare) {
  LoopDisk disk(256 * kMiB);
  if (!disk.Mounted()) GTEST_SKIP() << "no ext4 disk of its own (mkfs.ext4 and mount)";
  struct Case {
    const char* name;
    uint64_t size, written;
    bool reserved;
  } cases[] = {
      {"fresh, fits", 96 * kMiB, 0, true},
      // 160 MiB would leave too little of the ~240 MiB free beside the
      // 96 MiB file above.
      {"fresh, too large", 160 * kMiB, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = disk / c.name;
    platform::FileHandle file = MakeFile(path, c.size + 8192, c.written);
    ASSERT_NE(file, platform::kInvalidFile);
    uint64_t before = HeldBytes(path);
    EXPECT_EQ(platform::ReserveFileSpace(file, c.size), c.reserved);
    if (c.reserved) {
      EXPECT_GE(HeldBytes(path), c.size);
    } else {
      EXPECT_EQ(HeldBytes(path), before);  // nothing taken from the disk
    }
    EXPECT_EQ(platform::FileSize(file), static_cast<int64_t>(c.size + 8192));
    std::string head(16, '?');
    ASSERT_EQ(platform::ReadFileAt(file, head.data(), head.size(), c.size - 16), 16);
    EXPECT_EQ(head, std::string(16, '\0'));  // reserved space reads as zeros
    platform::CloseFile(file);
  }
}

TEST(ReserveFileSpace, AResumedFileNeedsRoomOnlyForWhatIsMissing) {
  LoopDisk disk(256 * kMiB);
  if (!disk.Mounted()) GTEST_SKIP() << "no ext4 disk of its own (mkfs.ext4 and mount)";
  // 120 of 150 MiB on the disk, about 105 MiB free for a user: the 30 MiB
  // missing fit with room to spare, the whole would not.
  std::string path = disk / "resumed";
  platform::FileHandle file = MakeFile(path, 150 * kMiB + 8192, 120 * kMiB);
  ASSERT_NE(file, platform::kInvalidFile);
  EXPECT_TRUE(platform::ReserveFileSpace(file, 150 * kMiB));
  EXPECT_GE(HeldBytes(path), 150 * kMiB);
  std::string first(4, '?');
  ASSERT_EQ(platform::ReadFileAt(file, first.data(), first.size(), 0), 4);
  EXPECT_EQ(first, "xxxx");  // the data written stays
  platform::CloseFile(file);
}

TEST(ReserveFileSpace, NotInMemory) {
  SmallDisk memory(64 * kMiB);
  if (!memory.Mounted()) GTEST_SKIP() << "no right to mount a small file system";
  std::string path = memory / "file";
  platform::FileHandle file = MakeFile(path, 32 * kMiB, 0);
  ASSERT_NE(file, platform::kInvalidFile);
  EXPECT_FALSE(platform::ReserveFileSpace(file, 32 * kMiB));
  EXPECT_EQ(HeldBytes(path), 0u);
  platform::CloseFile(file);
}

}  // namespace
