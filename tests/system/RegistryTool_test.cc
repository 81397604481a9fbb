// vantexor-reg on a per-test database: what a user types and what comes
// back, including a damaged database and the real program.

#include "system/RegistryTool.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/registry.h"

#include "support/Process.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

namespace {

// Runs the tool's code inside the test process, on a database of the test's own. Only the last
// test starts the built program.
class RegistryToolTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::registry::SetStorePath(""); }
  int Run(std::vector<std::string> args) {
    // The database option goes in front of every command line, and the output texts are cleared,
    // so they hold what the latest run wrote and nothing older.
    args.insert(args.begin(), {"--db", m_db});
    m_out.clear();
    m_err.clear();
    return RunRegistryTool(args, &m_out, &m_err);
  }

  TempDir m_dir;
  // Built from m_dir, so it has to stay declared after it.
  std::string m_db = m_dir / "registry.db";
  std::string m_out, m_err;
};

TEST_F(RegistryToolTest, SetsListsReadsAndDeletes) {
  const std::string key = "HKCU\\SOFTWARE\\Vantexo\\Vantexor";
  // Exit code 1 means the command was understood but failed, 2 that the command line was wrong.
  // The message spells out the short root name.
  EXPECT_EQ(Run({"set", key, "DownloadPath", "REG_SZ", "/home/u/Games"}), 1);  // no key yet
  EXPECT_EQ(m_err, "vantexor-reg: HKEY_CURRENT_USER\\SOFTWARE\\Vantexo\\Vantexor: not found (2)\n");
  ASSERT_EQ(Run({"create", key + "\\ErrLog"}), 0);
  ASSERT_EQ(Run({"set", key, "DownloadPath", "REG_SZ", "/home/u/Games\t\x1b[31m"}), 0);
  ASSERT_EQ(Run({"set", key, "Count", "REG_DWORD", "4294967295"}), 0);
  ASSERT_EQ(Run({"set", key, "Mask", "REG_DWORD", "0x10"}), 0);
  // A leading zero does not mean octal: 010 is ten, while 0x10 is sixteen.
  ASSERT_EQ(Run({"set", key, "Ten", "REG_DWORD", "010"}), 0);
  ASSERT_EQ(Run({"set", key, "Blob", "REG_BINARY", "00ff10"}), 0);

  // Root and keys are accepted in any letter case here, unlike the root name in the page's
  // commands.
  ASSERT_EQ(Run({"list", "hkey_current_user\\software\\vantexo\\vantexor"}), 0) << m_err;
  // Control characters in a text are shown as \x and two hex digits. A raw tab would otherwise
  // look like the next field of the line.
  EXPECT_EQ(m_out,
            "key\tErrLog\n"
            "value\tDownloadPath\tREG_SZ\t/home/u/Games\\x09\\x1b[31m\n"
            "value\tCount\tREG_DWORD\t4294967295 (0xffffffff)\n"
            "value\tMask\tREG_DWORD\t16 (0x00000010)\n"
            "value\tTen\tREG_DWORD\t10 (0x0000000a)\n"
            "value\tBlob\tREG_BINARY\t00ff10\n");
  ASSERT_EQ(Run({"get", key, "count"}), 0);
  EXPECT_EQ(m_out, "REG_DWORD\t4294967295 (0xffffffff)\n");
  EXPECT_EQ(Run({"get", key}), 1);  // no default value
  EXPECT_EQ(Run({"delete", key, "Count"}), 0);
  EXPECT_EQ(Run({"get", key, "Count"}), 1);

  // Deletes the whole subtree, so the root lists nothing afterwards.
  EXPECT_EQ(Run({"delete", "HKCU\\SOFTWARE"}), 0);
  EXPECT_EQ(Run({"list", "HKCU"}), 0);
  EXPECT_EQ(m_out, "");
  EXPECT_EQ(Run({"check"}), 0);
  EXPECT_EQ(m_out, m_db + ": ok\n");
}

TEST_F(RegistryToolTest, WrongCommandLinesAreRefusedWithoutTouchingTheStore) {
  // Numbers are stricter than in the page's commands, where -1 is accepted. Binary data needs two
  // hex digits for each byte, so abc is refused, and a root cannot be deleted with or without its
  // separator.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frobnicate", "HKCU"},
      {"list", "HKEY_NOWHERE\\x"},
      {"set", "HKCU", "n", "REG_DWORD", "12ab"},
      {"set", "HKCU", "n", "REG_DWORD", "4294967296"},
      {"set", "HKCU", "n", "REG_DWORD", "-1"},
      {"set", "HKCU", "n", "REG_DWORD", "0x-1"},
      {"set", "HKCU", "n", "REG_BINARY", "abc"},
      {"set", "HKCU", "n", "REG_QWORD", "1"},
      {"delete", "HKCU"},
      {"delete", "HKLM\\"},
      {"get", "HKCU", "a", "b"}};
  for (const auto& args : wrong) {
    EXPECT_EQ(Run(args), 2) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(m_err.empty());
  }
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(m_out.find("usage: vantexor-reg"), std::string::npos);
}

TEST_F(RegistryToolTest, DamagedDatabaseIsToldAndLeftAsItIs) {
  ASSERT_TRUE(WriteFileBytes(m_db, "this is not a database at all, but somebody's file"));
  EXPECT_EQ(Run({"list", "HKCU"}), 1);
  EXPECT_NE(m_err.find(m_db + " is damaged"), std::string::npos) << m_err;
  EXPECT_NE(m_err.find("the database is damaged (1009)"), std::string::npos) << m_err;
  EXPECT_EQ(Run({"check"}), 1);
  // Neither listing nor checking may repair, replace or empty a file that is not a database.
  EXPECT_EQ(ReadFileBytes(m_db), "this is not a database at all, but somebody's file");
}

TEST_F(RegistryToolTest, TheProgramUsesTheUsersConfigFolder) {
  ChildProcess set;
  // No database option is passed here, so the environment alone decides where the program keeps
  // its store.
  const std::vector<std::string> env = UserFolderEnvironment(m_dir.Path());
  ASSERT_TRUE(set.Start({VANTEXOR_REG_BINARY, "create", "HKCU\\Made\\By\\Tool"}, env));
  ASSERT_TRUE(set.Wait(5000));
  EXPECT_EQ(set.ExitCode(), 0) << set.Err();
  ChildProcess list;
  // A second process finds the key, so the first one really wrote it to disk.
  ASSERT_TRUE(list.Start({VANTEXOR_REG_BINARY, "list", "HKCU\\Made"}, env));
  ASSERT_TRUE(list.Wait(5000));
  EXPECT_EQ(list.ExitCode(), 0);
  EXPECT_EQ(list.Out(), "key\tBy\n");
  EXPECT_TRUE(std::filesystem::exists(m_dir / "config/vantexor/registry.db"));
}

}  // namespace
