/*
 * Checks how the download folder is loaded, saved and settled at the start of a download, against
 * a registry store in a temporary folder. The fixture points the store at a database file there,
 * and its helpers write or look up the value directly, so that a test can plant bytes the saving
 * function would not write. The settling test uses a headless window that gives prepared answers
 * and records what the chooser was asked.
 */
#include "system/DownloadFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/HeadlessWindow.h"
#include "support/TempDir.h"

using namespace platform::registry;

namespace {

class DownloadFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetStorePath(m_dir / "registry.db"); }
  void TearDown() override { SetStorePath(""); }

  // Writes the stored value with any type and bytes.
  void Store(uint32_t type, const std::string& bytes) {
    // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
    // with whatever was stored before.
    KeyHandle key = 0;
    ASSERT_EQ(CreateRegKey(kHkeyCurrentUser, "SOFTWARE\\Vantexo\\Vantexor", &key), kErrorSuccess);
    ASSERT_EQ(SetRegValue(key, "DownloadPath", type, reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<uint32_t>(bytes.size())),
              kErrorSuccess);
    CloseRegKey(key);
  }
  bool Stored() {
    KeyHandle key = 0;
    if (OpenRegKey(kHkeyCurrentUser, "SOFTWARE\\Vantexo\\Vantexor", &key) != kErrorSuccess)
      return false;
    uint32_t type = 0, size = 0;
    // The null data pointer asks for type and size only, so a value of any type or length counts
    // as stored.
    bool found = QueryRegValue(key, "DownloadPath", &type, nullptr, &size) == kErrorSuccess;
    CloseRegKey(key);
    return found;
  }

  TempDir m_dir;
};

TEST_F(DownloadFolderTest, SavedFolderLoadsBack) {
  // A text other than the empty one, to show that a failed load clears the path instead of leaving
  // it.
  std::string path = "old";
  EXPECT_FALSE(LoadDownloadPath(path));  // nothing stored, not even the key
  EXPECT_EQ(path, "");
  EXPECT_TRUE(SaveDownloadPath(m_dir.Path()));
  EXPECT_TRUE(LoadDownloadPath(path));
  EXPECT_EQ(path, m_dir.Path());
}

TEST_F(DownloadFolderTest, UnusableStoredValues) {
  struct Case {
    const char* name;
    uint32_t type;
    std::string bytes;
    bool removed;  // the value is gone after the load
  };
  std::string missing = m_dir / "gone";
  std::string longName = "/" + std::string(300, 'a');
  // The added '\0' is part of the stored bytes; without it the text counts as not terminated. Only
  // a well-formed text naming an unusable folder is removed. The 301-character path does not exist
  // either, yet it stays, so its length is judged before its folder is looked for.
  const std::vector<Case> cases = {
      {"folder no longer there", kRegSz, missing + '\0', true},
      {"a file, not a folder", kRegSz, (m_dir / "registry.db") + '\0', true},
      {"not terminated", kRegSz, m_dir.Path(), false},
      {"not a text", kRegDword, std::string("\x01\x00\x00\x00", 4), false},
      {"longer than 255 characters", kRegSz, longName + '\0', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(c.type, c.bytes);
    std::string path = "x";
    EXPECT_FALSE(LoadDownloadPath(path));
    EXPECT_EQ(path, "");
    EXPECT_EQ(Stored(), !c.removed);
  }
}

TEST_F(DownloadFolderTest, SettlingTheFolderAtTheStartOfADownload) {
  platform::HeadlessWindow window;
  std::string current = m_dir.Path();
  // A usable current folder: no dialog.
  EXPECT_TRUE(SettleDownloadFolder(window, current));
  EXPECT_TRUE(window.m_folderInitials.empty());

  // None current: the stored one.
  SaveDownloadPath(m_dir.Path());
  current.clear();
  EXPECT_TRUE(SettleDownloadFolder(window, current));
  EXPECT_EQ(current, m_dir.Path());
  EXPECT_TRUE(window.m_folderInitials.empty());

  // The current one is gone: the chooser, with its title, starts in the
  // user's home (never the program's folder) and its choice is stored.
  std::string chosen = m_dir / "games";
  ASSERT_TRUE(platform::MakeDirectory(chosen));
  // The store still holds a usable folder from the step above, yet the chooser opens: the stored
  // folder stands in only for an empty current one.
  current = m_dir / "gone";
  window.m_folderAnswers.push_back(chosen);
  EXPECT_TRUE(SettleDownloadFolder(window, current));
  EXPECT_EQ(current, chosen);
  EXPECT_EQ(window.m_folderInitials, std::vector<std::string>{platform::HomeFolder()});
  EXPECT_EQ(window.m_folderTitles, std::vector<std::string>{kFolderChooserTitle});
  std::string stored;
  EXPECT_TRUE(LoadDownloadPath(stored));
  EXPECT_EQ(stored, chosen);

  // Cancelled: no folder.
  current = m_dir / "gone";
  // The only prepared answer was used up above, which the window treats as a cancelled chooser.
  EXPECT_FALSE(SettleDownloadFolder(window, current));
  EXPECT_EQ(current, "");
}

TEST(GetModuleFolderTest, IsTheFolderOfTheExecutable) {
  std::string folder = GetModuleFolder();
  EXPECT_TRUE(platform::IsDirectory(folder));
#if defined(_WIN32)
  const char* name = "system_tests.exe";
#else
  const char* name = "system_tests";
#endif
  EXPECT_EQ(platform::ExecutablePath(), platform::paths::Join(folder, name));
}

}  // namespace
