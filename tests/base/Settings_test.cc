#include "base/Settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSettingsPathForTests(m_dir / "vantexor.ini"); }
  void TearDown() override { SetSettingsPathForTests(""); }
  void Write(const std::string& text) { ASSERT_TRUE(WriteFileBytes(m_dir / "vantexor.ini", text)); }
  TempDir m_dir;
};

TEST_F(SettingsTest, MissingFileReadsZero) {
  EXPECT_EQ(ReadSettingsInt("APP", "CONSOLEWINDOW"), 0);
  EXPECT_EQ(ReadSettingsString("APP", "SERVER"), "");
}

TEST_F(SettingsTest, IntegersReadLikePrivateProfileIntegers) {
  // The text mixes CR LF with bare LF and puts the same key in an earlier section, so a reader
  // that ignores section names would return 7 instead of 1.
  Write(
      "[OTHER]\nCONSOLEWINDOW=7\n"
      "[APP]\r\n"
      "CONSOLEWINDOW=1\r\n"
      "showscripterror = 12abc\n"
      "NOVERSIONCHECK=abc\n"
      "NEGATIVE=-5\n"
      "EMPTY=\n"
      "; COMMENT=9\n"
      "SERVER = portal.test:8080 \n");
  EXPECT_EQ(ReadSettingsInt("APP", "CONSOLEWINDOW"), 1);
  // Section and key match without regard to case, and digits are read up to the first other
  // character: "12abc" gives 12, while "abc" gives 0.
  EXPECT_EQ(ReadSettingsInt("app", "SHOWSCRIPTERROR"), 12);
  EXPECT_EQ(ReadSettingsInt("APP", "NOVERSIONCHECK"), 0);
  EXPECT_EQ(ReadSettingsInt("APP", "NEGATIVE"), -5);
  EXPECT_EQ(ReadSettingsInt("APP", "EMPTY"), 0);
  EXPECT_EQ(ReadSettingsInt("APP", "COMMENT"), 0);
  EXPECT_EQ(ReadSettingsInt("APP", "MISSING"), 0);
  // Blanks around the name and the value are cut, but the colon and port stay part of the value.
  EXPECT_EQ(ReadSettingsString("APP", "SERVER"), "portal.test:8080");
}

// Paths are UTF-8 on every system: a folder named outside the system's
// narrow code page (Windows) still holds a readable settings file.
TEST(SettingsPath, FolderWithANameOutsideTheNarrowCodePage) {
  TempDir dir;
  const std::string folder = dir / "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 caf\xC3\xA9";
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
  {
    std::ofstream out(std::filesystem::u8path(folder + "/vantexor.ini"), std::ios::binary);
    out << "[APP]\nCONSOLEWINDOW=3\n";
  }
  SetSettingsPathForTests(folder + "/vantexor.ini");
  EXPECT_TRUE(SettingsFileFound());
  EXPECT_EQ(ReadSettingsInt("APP", "CONSOLEWINDOW"), 3);
  SetSettingsPathForTests("");
}

TEST_F(SettingsTest, ServerComesFromEnvironmentThenFileThenDefault) {
  const std::string path = m_dir / "vantexor.ini";
  SetTestVariable("VANTEXOR_SERVER", nullptr);
  EXPECT_EQ(GetAppServer(), kDefaultAppServer);
  EXPECT_EQ(AppServerOrigin(), "the built-in default (no VANTEXOR_SERVER, no settings file)");
  Write("[APP]\nCONSOLEWINDOW=1\n");
  EXPECT_EQ(AppServerOrigin(),
            "the built-in default (no VANTEXOR_SERVER, no SERVER in " + path + ")");
  Write("[APP]\nSERVER=from.file\n");
  EXPECT_EQ(GetAppServer(), "from.file");
  EXPECT_EQ(AppServerOrigin(), "SERVER in " + path);
  const std::string server = "127.0.0.1:9999";
  SetTestVariable("VANTEXOR_SERVER", &server);
  EXPECT_EQ(GetAppServer(), "127.0.0.1:9999");
  EXPECT_EQ(AppServerOrigin(), "VANTEXOR_SERVER");
  SetTestVariable("VANTEXOR_SERVER", nullptr);
}

// The search in a sandbox: the user's folders and the system folder point
// into a temporary folder; the file beside the test binary is made and
// removed by the test.
class SettingsSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemSettingsFolderForTests(m_dir / "etc");
    m_places = SettingsSearchPath();
    ASSERT_EQ(m_places.size(), 3u);
  }
  void TearDown() override {
    std::remove(m_places[0].c_str());
    SetSystemSettingsFolderForTests("");
  }
  void Put(size_t place, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(m_places[place]).parent_path());
    ASSERT_TRUE(WriteFileBytes(m_places[place], text));
    SetSystemSettingsFolderForTests(m_dir / "etc");  // choose again
  }
  TempDir m_dir;
  ScopedUserFolders m_folders{m_dir.Path()};
  std::vector<std::string> m_places;
};

TEST_F(SettingsSearchTest, BesideTheExecutableThenTheUsersThenTheSystemsFile) {
  // The test binary has no extension: ".ini" is appended to its whole path.
  EXPECT_NE(m_places[0].find("base_tests.ini"), std::string::npos);
  EXPECT_EQ(m_places[1], m_dir / "config/vantexor/vantexor.ini");
  EXPECT_EQ(m_places[2], m_dir / "etc/vantexor.ini");

  // None: the path beside the executable, every key at its default.
  EXPECT_FALSE(SettingsFileFound());
  EXPECT_EQ(GetSettingsPath(), m_places[0]);
  EXPECT_EQ(ReadSettingsString("APP", "SERVER"), "");

  // The files are added from the last place to the first, so each new one has to win over those
  // already there.
  Put(2, "[APP]\nSERVER=operator.test\nUPDATEKEY=operatorkey\n");
  EXPECT_TRUE(SettingsFileFound());
  EXPECT_EQ(GetSettingsPath(), m_places[2]);
  EXPECT_EQ(ReadSettingsString("APP", "SERVER"), "operator.test");

  // Only the file found is read: the user's file hides the system's keys.
  Put(1, "[APP]\nSERVER=user.test\n");
  EXPECT_EQ(GetSettingsPath(), m_places[1]);
  EXPECT_EQ(ReadSettingsString("APP", "SERVER"), "user.test");
  EXPECT_EQ(ReadSettingsString("APP", "UPDATEKEY"), "");

  Put(0, "[APP]\nSERVER=portable.test\n");
  EXPECT_EQ(GetSettingsPath(), m_places[0]);
  EXPECT_EQ(ReadSettingsString("APP", "SERVER"), "portable.test");
}

TEST_F(SettingsSearchTest, UserFolderFallsBackToHomeAndAFolderIsNoFile) {
#if defined(_WIN32)
  // Windows keeps a user's settings in the roaming application data folder.
  const std::string fallback = std::string(std::getenv("APPDATA")) + "/vantexor/vantexor.ini";
#else
  const std::string fallback = m_dir / ".config/vantexor/vantexor.ini";
#endif
  for (const char* config : {"", "relative/config"}) {
    ScopedEnv unusable("XDG_CONFIG_HOME", config);
    EXPECT_EQ(SettingsSearchPath()[1], fallback) << config;
  }
  std::filesystem::create_directories(m_dir / "etc/vantexor.ini");
  SetSystemSettingsFolderForTests(m_dir / "etc");
  EXPECT_FALSE(SettingsFileFound());
}

}  // namespace
