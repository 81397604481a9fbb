// The archive reader's entry writing on Windows, where the file system
// ignores case and reads some names as devices or streams: no entry may
// reach past the destination or write where another entry's file is being
// written, and every name lands as itself or is refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "support/TempDir.h"
#include "support/ZipFixture.h"

namespace {

namespace fs = std::filesystem;

class WindowsArchive : public ::testing::Test {
 protected:
  // Opens an archive of `entries` and unpacks them in order; the results.
  std::vector<platform::ZipExtract> Unpack(const std::vector<ZipFixtureEntry>& entries) {
    const std::string path = m_dir / "in.zip";
    EXPECT_TRUE(WriteFileBytes(path, BuildZip(entries)));
    std::string error;
    EXPECT_TRUE(m_zip.Open(path, &error)) << error;
    std::vector<platform::ZipExtract> results;
    for (uint32_t i = 0; i < m_zip.EntryCount(); ++i) {
      results.push_back(m_zip.ExtractEntry(i, m_dest, nullptr, nullptr, 65535, &error));
    }
    return results;
  }

  // Every path below the destination, "/" between the levels.
  std::vector<std::string> Tree() {
    std::vector<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(m_dest)) {
      paths.push_back(fs::relative(item.path(), m_dest).generic_string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  TempDir m_dir;
  std::string m_dest = m_dir / "dest";
  platform::ZipArchive m_zip;
};

using platform::ZipExtract;

// Two names that differ only in case are one file here: the later entry
// replaces the earlier one, as the same name twice does, and the entries
// are not independent, so that two threads never write that file at once.
TEST_F(WindowsArchive, NamesDifferingInCaseAreOneTargetWrittenInOrder) {
  EXPECT_EQ(Unpack({ZipFile("Data/Readme.txt", "first"), ZipFile("DATA/README.TXT", "second"),
                    ZipFile("data/other.txt", "x")}),
            (std::vector<ZipExtract>{ZipExtract::kDone, ZipExtract::kDone, ZipExtract::kDone}));
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Data", "Data/Readme.txt", "Data/other.txt"}));
  EXPECT_EQ(ReadFileBytes(m_dest + "/data/readme.txt"), "second");
  EXPECT_FALSE(m_zip.EntriesAreIndependent());
  m_zip.Close();

  // A file and a folder that differ only in case meet too: the folder's
  // entries fail to pass the file, and nothing leaves the destination.
  fs::remove_all(m_dest);
  EXPECT_EQ(Unpack({ZipFile("save", "a file"), ZipFile("SAVE/slot1", "x")}),
            (std::vector<ZipExtract>{ZipExtract::kDone, ZipExtract::kWriteFailed}));
  EXPECT_EQ(Tree(), std::vector<std::string>{"save"});
  EXPECT_FALSE(m_zip.EntriesAreIndependent());
}

// Names the system reads as something other than a file in the folder are
// refused before anything is written: devices (whatever the extension),
// streams ("file:stream"), and names whose trailing dots or blanks the
// system would drop (so that "a." would land on "a").
TEST_F(WindowsArchive, DeviceStreamAndTrimmedNamesAreRefused) {
  const std::vector<std::string> refused = {"con",      "NUL.txt",   "sub/com1.log", "lpt9",
                                            "aux/file", "a.txt:ads", "trailing.",    "blank ",
                                            "CONOUT$",  "q?.txt"};
  std::vector<ZipFixtureEntry> entries;
  for (const std::string& name : refused) entries.push_back(ZipFile(name, "x"));
  entries.push_back(ZipFile("console.txt", "kept"));  // only a device's exact stem
  const std::vector<ZipExtract> results = Unpack(entries);
  ASSERT_EQ(results.size(), refused.size() + 1);
  for (size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(results[i], ZipExtract::kUnsafe) << refused[i];
  }
  EXPECT_EQ(results.back(), ZipExtract::kDone);
  EXPECT_EQ(ReadFileBytes(m_dest + "/console.txt"), "kept");
  EXPECT_FALSE(fs::exists(m_dest + "/a.txt"));
  EXPECT_FALSE(fs::exists(m_dest + "/trailing"));
}

// UTF-8 names reach the system as UTF-16, and a read-only entry becomes a
// read-only file.
TEST_F(WindowsArchive, UnicodeNamesAndReadOnlyEntriesLandAsThemselves) {
  ZipFixtureEntry readOnly = ZipFile("locked.cfg", "ro", 0100444);
  EXPECT_EQ(Unpack({ZipFile("d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5\xE6\x9C\xAC.txt", "u"), readOnly}),
            (std::vector<ZipExtract>{ZipExtract::kDone, ZipExtract::kDone}));
  // The test's own file helpers take ANSI names; the path is made as UTF-8.
  std::ifstream in(fs::u8path(m_dest + "/d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5\xE6\x9C\xAC.txt"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "u");
  const fs::perms perms = fs::status(fs::u8path(m_dest + "/locked.cfg")).permissions();
  EXPECT_EQ(perms & fs::perms::owner_write, fs::perms::none);
  fs::permissions(m_dest + "/locked.cfg", fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
