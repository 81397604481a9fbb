#include "base/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempDir.h"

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
  Write("[OTHER]\nCONSOLEWINDOW=7\n"
        "[APP]\r\n"
        "CONSOLEWINDOW=1\r\n"
        "showscripterror = 12abc\n"
        "NOVERSIONCHECK=abc\n"
        "NEGATIVE=-5\n"
        "EMPTY=\n"
        "; COMMENT=9\n"
        "SERVER = portal.test:8080 \n");
  EXPECT_EQ(ReadSettingsInt("APP", "CONSOLEWINDOW"), 1);
  EXPECT_EQ(ReadSettingsInt("app", "SHOWSCRIPTERROR"), 12);
  EXPECT_EQ(ReadSettingsInt("APP", "NOVERSIONCHECK"), 0);
  EXPECT_EQ(ReadSettingsInt("APP", "NEGATIVE"), -5);
  EXPECT_EQ(ReadSettingsInt("APP", "EMPTY"), 0);
  EXPECT_EQ(ReadSettingsInt("APP", "COMMENT"), 0);
  EXPECT_EQ(ReadSettingsInt("APP", "MISSING"), 0);
  EXPECT_EQ(ReadSettingsString("APP", "SERVER"), "portal.test:8080");
}

TEST_F(SettingsTest, ServerComesFromEnvironmentThenFileThenDefault) {
  unsetenv("VANTEXOR_SERVER");
  EXPECT_EQ(GetAppServer(), kDefaultAppServer);
  Write("[APP]\nSERVER=from.file\n");
  EXPECT_EQ(GetAppServer(), "from.file");
  setenv("VANTEXOR_SERVER", "127.0.0.1:9999", 1);
  EXPECT_EQ(GetAppServer(), "127.0.0.1:9999");
  unsetenv("VANTEXOR_SERVER");
}

TEST(SettingsPath, ExtensionReplacedOrIniAppended) {
  SetSettingsPathForTests("");
  std::string path = GetSettingsPath();
  // The test binary has no extension: ".ini" is appended to its whole path.
  EXPECT_EQ(path.substr(path.size() - 4), ".ini");
  EXPECT_NE(path.find("base_tests.ini"), std::string::npos);
}

}  // namespace
