// The page's six registry commands against a real store in a per-test
// database: paths, result codes, value conversion, listing texts and
// subtree deletion.

#include "system/RegistryCommands.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sqlite3.h>
#endif

#include "platform/registry.h"
#include "support/TempDir.h"

using namespace platform::registry;

namespace {

// The commands take this full path. The helpers that go to the store directly take the root as a
// handle, so they are given only the part after the first separator.
const std::string kKey = "HKEY_CURRENT_USER\\SOFTWARE\\Vantexo\\Test";

// Gives each test an empty store and two ways around the commands, KeyExists and RawValue, so that
// what a command did is checked in the store and not only by its answer.
class RegistryCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db = m_dir / "registry.db";
    SetStorePath(m_db);
  }
  void TearDown() override { SetStorePath(""); }

  static bool KeyExists(KeyHandle root, const std::string& subKey) {
    KeyHandle key = 0;
    if (OpenRegKey(root, subKey, &key) != kErrorSuccess) return false;
    CloseRegKey(key);
    return true;
  }
  // Reads a value below HKEY_CURRENT_USER as stored. A missing key, a missing value or a failed
  // query gives an empty vector, and the buffer takes 64 bytes, so this suits short values only.
  static std::vector<uint8_t> RawValue(const std::string& subKey, const std::string& name,
                                       uint32_t* type) {
    KeyHandle key = 0;
    std::vector<uint8_t> data(64);
    uint32_t size = 64;
    if (OpenRegKey(kHkeyCurrentUser, subKey, &key) != kErrorSuccess ||
        QueryRegValue(key, name, type, data.data(), &size) != kErrorSuccess)
      size = 0;
    CloseRegKey(key);
    data.resize(size);
    return data;
  }

  TempDir m_dir;
  // Kept as well as the folder because one test opens the same database file with SQLite itself.
  std::string m_db;
};

TEST_F(RegistryCommands, PathPrefixesDecideTheRootOrGiveTheBadPathCode) {
  const struct {
    std::string path;
    KeyHandle root;
  } good[] = {{"HKEY_CLASSES_ROOT\\A", kHkeyClassesRoot},
              {"HKEY_CURRENT_CONFIG\\A", kHkeyCurrentConfig},
              {"HKEY_CURRENT_USER\\A", kHkeyCurrentUser},
              {"HKEY_LOCAL_MACHINE\\A", kHkeyLocalMachine},
              {"HKEY_USERS\\A", kHkeyUsers}};
  for (const auto& c : good) {
    EXPECT_EQ(AppRegCreateKey(c.path), (CommandAnswer{"0", ""})) << c.path;
    EXPECT_TRUE(KeyExists(c.root, "A")) << c.path;
  }
  // An empty rest after the separator names a root that exists already, so creating it succeeds
  // and adds no key.
  EXPECT_EQ(AppRegCreateKey("HKEY_CURRENT_USER\\"), (CommandAnswer{"0", ""}));  // the root itself

  // Every command has its own bad-path code.
  for (const std::string bad : {"HKEY_CURRENT_USER", "hkey_current_user\\A", "HKCU\\A",
                                "Hkey_Current_User\\A", "", "\\HKEY_CURRENT_USER\\A"}) {
    // The root name must stand at the very start, in capitals, unabbreviated and followed by a
    // backslash. The codes differ by command: 2 for the three that work on keys, 4 for creating a
    // value, 3 for deleting or reading one.
    EXPECT_EQ(AppRegCreateKey(bad).result, "2") << bad;
    EXPECT_EQ(AppRegDeleteKey(bad).result, "2") << bad;
    EXPECT_EQ(AppRegGetChild(bad).result, "2") << bad;
    EXPECT_EQ(AppRegCreateValue(bad, "n", "REG_SZ", "d").result, "4") << bad;
    EXPECT_EQ(AppRegDeleteValue(bad, "n").result, "3") << bad;
    EXPECT_EQ(AppRegGetValue(bad, "n").result, "3") << bad;
  }
  uint32_t subKeys = 0;
  ASSERT_EQ(QueryRegKeyInfo(kHkeyCurrentUser, &subKeys, nullptr), kErrorSuccess);
  // The one key is the A made in the first loop; neither the root path nor the refused ones added
  // another.
  EXPECT_EQ(subKeys, 1u);
}

TEST_F(RegistryCommands, OnlyTheThreeTypeNamesAreWritten) {
  ASSERT_EQ(AppRegCreateKey(kKey).result, "0");
  // The type also serves as the value's name, so each type leaves a value of its own to look at
  // afterwards.
  for (const std::string type : {"REG_SZ", "REG_DWORD", "REG_DWORD_LITTLE_ENDIAN"})
    EXPECT_EQ(AppRegCreateValue(kKey, type, type, "7").result, "0") << type;
  uint32_t stored = 0;
  RawValue("SOFTWARE\\Vantexo\\Test", "REG_DWORD_LITTLE_ENDIAN", &stored);
  // The longer name is only another spelling: the stored type is the plain REG_DWORD.
  EXPECT_EQ(stored, kRegDword);

  // Names are compared exactly, so other letter case, a trailing space and an empty name are
  // refused just like real types that are not supported.
  for (const std::string type :
       {"reg_sz", "Reg_Dword", "REG_EXPAND_SZ", "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ",
        "REG_QWORD", "REG_QWORD_LITTLE_ENDIAN", "REG_BINARY", "REG_SZ ", ""}) {
    EXPECT_EQ(AppRegCreateValue(kKey, "refused", type, "7"), (CommandAnswer{"2", ""})) << type;
  }
  EXPECT_EQ(AppRegGetValue(kKey, "refused").result, "1");  // nothing was written
}

// What the page may write is what it reads back: a REG_DWORD text is one
// whole number of the 32-bit range (a negative one stored as its pattern),
// a text or a name fits what the reading commands take. Everything else
// is refused with "1", and an earlier value of the name stays.
TEST_F(RegistryCommands, ValuesOutsideWhatReadsBackAreRefusedNotClamped) {
  ASSERT_EQ(AppRegCreateKey(kKey).result, "0");
  // Numbers from -2147483648 to 4294967295 are taken, and a negative one has 4294967296 added: -1
  // becomes 4294967295 and -2147483648 becomes 2147483648. Blanks and one plus sign may come
  // first, but nothing may follow the digits, and leading zeros do not make the number octal: 007
  // is 7.
  const struct {
    std::string type;
    std::string data;
    const char* readBack;  // nullptr: refused
  } cases[] = {
      {"REG_DWORD", "0", "{type:\"REG_DWORD\", value:0}"},
      {"REG_DWORD", "007", "{type:\"REG_DWORD\", value:7}"},
      {"REG_DWORD", " \t\n+42", "{type:\"REG_DWORD\", value:42}"},
      {"REG_DWORD", "2147483648", "{type:\"REG_DWORD\", value:2147483648}"},
      {"REG_DWORD", "4294967295", "{type:\"REG_DWORD\", value:4294967295}"},
      {"REG_DWORD", "-1", "{type:\"REG_DWORD\", value:4294967295}"},
      {"REG_DWORD_LITTLE_ENDIAN", "-2147483648", "{type:\"REG_DWORD\", value:2147483648}"},
      {"REG_DWORD", "4294967296", nullptr},
      {"REG_DWORD", std::string(50, '9'), nullptr},
      {"REG_DWORD", "-2147483649", nullptr},
      {"REG_DWORD", "0x10", nullptr},
      {"REG_DWORD", "12ab", nullptr},
      {"REG_DWORD", "abc", nullptr},
      {"REG_DWORD", "42 ", nullptr},
      {"REG_DWORD", "- 3", nullptr},
      {"REG_DWORD", "+-5", nullptr},
      {"REG_DWORD", "-", nullptr},
      {"REG_DWORD", "", nullptr},
      {"REG_SZ", std::string(4095, 'x'), nullptr},  // readBack filled in below
      {"REG_SZ", std::string(4096, 'x'), nullptr},
      {"REG_SZ", std::string(100 * 1024, 'x'), nullptr},
      {"REG_SZ", std::string(1 << 20, 'x'), nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts from a known text, so a refused write can be told from one that cleared or
    // replaced the value.
    ASSERT_EQ(AppRegCreateValue(kKey, "n", "REG_SZ", "before").result, "0");
    std::string expected = c.readBack != nullptr ? c.readBack : "";
    // This text is accepted although its table entry is null: the 4095 characters and their
    // closing zero make 4096 bytes, and one character more is refused. From here on an empty
    // expected text means refused.
    if (c.type == "REG_SZ" && c.data.size() == 4095)
      expected = "{type:\"REG_SZ\", value:\"" + c.data + "\"}";
    const std::string what =
        c.type + " " + c.data.substr(0, 20) + " (" + std::to_string(c.data.size()) + " bytes)";
    if (expected.empty()) {
      EXPECT_EQ(AppRegCreateValue(kKey, "n", c.type, c.data), (CommandAnswer{"1", ""})) << what;
      EXPECT_EQ(AppRegGetValue(kKey, "n").data, "{type:\"REG_SZ\", value:\"before\"}") << what;
    } else {
      EXPECT_EQ(AppRegCreateValue(kKey, "n", c.type, c.data), (CommandAnswer{"0", ""})) << what;
      EXPECT_EQ(AppRegGetValue(kKey, "n"), (CommandAnswer{"0", expected})) << what;
    }
  }
  uint32_t type = 0;
  ASSERT_EQ(AppRegCreateValue(kKey, "n", "REG_DWORD", "-2").result, "0");
  // -2 is stored as 0xFFFFFFFE, lowest byte first.
  EXPECT_EQ(RawValue("SOFTWARE\\Vantexo\\Test", "n", &type),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));

  // A name is listed by appRegGetChild up to 4095 characters of the page.
  const std::string longest(4095, 'n');
  EXPECT_EQ(AppRegCreateValue(kKey, longest, "REG_DWORD", "1").result, "0");
  EXPECT_NE(AppRegGetChild(kKey).data.find(longest), std::string::npos);
  EXPECT_EQ(AppRegCreateValue(kKey, longest + "n", "REG_DWORD", "1"), (CommandAnswer{"1", ""}));
  // Reading the 4096-character name gives the code of a value that is not there, so the refused
  // write left nothing behind.
  EXPECT_EQ(AppRegGetValue(kKey, longest + "n").result, "1");
  // The type is still judged first.
  EXPECT_EQ(AppRegCreateValue(kKey, longest + "n", "REG_QWORD", "1").result, "2");
}

TEST_F(RegistryCommands, TextValuesKeepTheirZeroAndComeBackEscaped) {
  ASSERT_EQ(AppRegCreateKey(kKey).result, "0");
  // Holds each kind of character the answer escapes here (quote, backslash, carriage return, line
  // feed) next to letters outside ASCII, which come back as they are.
  const std::string text = "say \"hi\" \\ \r\n ünï";
  ASSERT_EQ(AppRegCreateValue(kKey, "", "REG_SZ", text).result, "0");  // the default value
  uint32_t type = 0;
  std::vector<uint8_t> raw = RawValue("SOFTWARE\\Vantexo\\Test", "", &type);
  EXPECT_EQ(type, kRegSz);
  // The store holds the text unescaped and with its closing zero; escaping belongs to the answer
  // alone, and the zero does not show there.
  EXPECT_EQ(std::string(raw.begin(), raw.end()), text + '\0');
  EXPECT_EQ(AppRegGetValue(kKey, ""),
            (CommandAnswer{"0", "{type:\"REG_SZ\", value:\"say \\\"hi\\\" \\\\ \\r\\n ünï\"}"}));
}

TEST_F(RegistryCommands, MissingKeysAndValuesAndOtherTypesGiveTheirCodes) {
  const std::string missing = "HKEY_CURRENT_USER\\Nowhere\\Deeper";
  // Creating a value judges its arguments in turn: a bad path gives 4, a key that cannot be opened
  // 3, a refused type 2, and data or a name that does not fit 1. A change of that order changes
  // which code the page sees when two things are wrong at once.
  EXPECT_EQ(AppRegCreateValue(missing, "n", "REG_SZ", "x"), (CommandAnswer{"3", ""}));
  EXPECT_EQ(AppRegCreateValue(missing, "n", "REG_EXPAND_SZ", "x").result, "3");  // opened first
  // Writing a value does not make its key, nor any part of the path to it.
  EXPECT_FALSE(KeyExists(kHkeyCurrentUser, "Nowhere"));
  EXPECT_EQ(AppRegGetValue(missing, "n").result, "2");
  EXPECT_EQ(AppRegDeleteValue(missing, "n").result, "2");
  EXPECT_EQ(AppRegGetChild(missing), (CommandAnswer{"1", ""}));
  EXPECT_EQ(AppRegDeleteKey(missing).result, "1");

  ASSERT_EQ(AppRegCreateKey(kKey).result, "0");
  EXPECT_EQ(AppRegGetValue(kKey, "n").result, "1");
  EXPECT_EQ(AppRegDeleteValue(kKey, "n").result, "1");
  ASSERT_EQ(AppRegCreateValue(kKey, "n", "REG_SZ", "x").result, "0");
  // Value names are found whatever their letter case: deleting N removes n.
  EXPECT_EQ(AppRegDeleteValue(kKey, "N"), (CommandAnswer{"0", ""}));
  EXPECT_EQ(AppRegGetValue(kKey, "n").result, "1");

  KeyHandle key = 0;
  ASSERT_EQ(OpenRegKey(kHkeyCurrentUser, "SOFTWARE\\Vantexo\\Test", &key), kErrorSuccess);
  // Written past the commands, which refuse these two types themselves. The size 2 of the
  // expandable text counts its closing zero.
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(SetRegValue(key, "bin", kRegBinary, bytes, 3), kErrorSuccess);
  ASSERT_EQ(SetRegValue(key, "exp", kRegExpandSz, reinterpret_cast<const uint8_t*>("a"), 2),
            kErrorSuccess);
  CloseRegKey(key);
  // A value that exists but has a type the page cannot read gives 4, apart from the 1 of a missing
  // value.
  EXPECT_EQ(AppRegGetValue(kKey, "bin"), (CommandAnswer{"4", ""}));
  EXPECT_EQ(AppRegGetValue(kKey, "exp"), (CommandAnswer{"4", ""}));
}

TEST_F(RegistryCommands, ChildListingHasItsExactForm) {
  ASSERT_EQ(AppRegCreateKey(kKey).result, "0");
  // The line break before the closing bracket is there even with no children.
  EXPECT_EQ(AppRegGetChild(kKey), (CommandAnswer{"0", "{child:[\r\n]}"}));

  ASSERT_EQ(AppRegCreateKey(kKey + "\\beta").result, "0");
  // Made after beta but listed before it, so keys do not come in the order of their creation. The
  // missing key Alpha is made on the way to Inner, and Inner stays out of the listing, which shows
  // direct children only.
  ASSERT_EQ(AppRegCreateKey(kKey + "\\Alpha\\Inner").result, "0");
  ASSERT_EQ(AppRegCreateValue(kKey, "say \"x\"", "REG_SZ", "v").result, "0");
  // Keys come before values. Each entry brings its own line break in front, and all but the first
  // a comma before that, so the comma ends the previous line.
  EXPECT_EQ(AppRegGetChild(kKey).data,
            "{child:["
            "\r\n{type:\"key\", name:\"Alpha\"}"
            ",\r\n{type:\"key\", name:\"beta\"}"
            ",\r\n{type:\"value\", name:\"say \\\"x\\\"\"}"
            "\r\n]}");

  // With values only, the first value has the form without comma.
  ASSERT_EQ(AppRegCreateValue(kKey + "\\beta", "one", "REG_SZ", "").result, "0");
  ASSERT_EQ(AppRegCreateValue(kKey + "\\beta", "two", "REG_DWORD", "2").result, "0");
  EXPECT_EQ(AppRegGetChild(kKey + "\\beta").data,
            "{child:[\r\n{type:\"value\", name:\"one\"},\r\n{type:\"value\", name:\"two\"}\r\n]}");
}

TEST_F(RegistryCommands, DeleteKeyRemovesAThreeLevelSubtreeBottomUp) {
  for (const char* path :
       {"\\Game\\Saves\\Slot1", "\\Game\\Saves\\Slot2", "\\Game\\Config", "\\Other"}) {
    // Creating a key makes the missing ones above it too: Game and Saves are never created by
    // themselves.
    ASSERT_EQ(AppRegCreateKey(kKey + path).result, "0");
    ASSERT_EQ(AppRegCreateValue(kKey + path, "v", "REG_SZ", path).result, "0");
  }
  // Below the root, key names are found in any letter case, unlike the root name, which has to
  // match exactly.
  EXPECT_EQ(AppRegDeleteKey(kKey + "\\GAME"), (CommandAnswer{"0", ""}));
  EXPECT_FALSE(KeyExists(kHkeyCurrentUser, "SOFTWARE\\Vantexo\\Test\\Game"));
  EXPECT_EQ(AppRegGetChild(kKey).data, "{child:[\r\n{type:\"key\", name:\"Other\"}\r\n]}");
  EXPECT_EQ(AppRegGetValue(kKey + "\\Other", "v").result, "0");
  EXPECT_EQ(AppRegDeleteKey(kKey + "\\Game").result, "1");  // gone already
}

#if !defined(_WIN32)  // the system's registry has no triggers (tests/windows.cmake)
TEST_F(RegistryCommands, FailedDeletionLeavesWhatItDeletedDeleted) {
  // The names put A before M and Z after it in the walk, so that the refusal at M1 falls between a
  // finished subtree and one not yet reached.
  for (const char* path : {"\\A\\A1", "\\A\\A2", "\\M\\M1", "\\Z"})
    ASSERT_EQ(AppRegCreateKey(kKey + path).result, "0");
  // The store refuses to delete the key M1, as a real failure would: the
  // keys before it in the walk are gone, M itself and those after it stay.
  sqlite3* db = nullptr;
  // A second connection to the store's own file. The trigger becomes part of the database, so it
  // stays after this connection closes and acts on the store's deletions as well.
  ASSERT_EQ(sqlite3_open(m_db.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse BEFORE DELETE ON keys WHEN old.name = 'M1'"
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  // Nothing is rolled back: the answer 1 can mean that part of the subtree is gone, and it is also
  // the answer for a key that was not there.
  EXPECT_EQ(AppRegDeleteKey(kKey), (CommandAnswer{"1", ""}));
  EXPECT_FALSE(KeyExists(kHkeyCurrentUser, "SOFTWARE\\Vantexo\\Test\\A"));
  EXPECT_TRUE(KeyExists(kHkeyCurrentUser, "SOFTWARE\\Vantexo\\Test\\M\\M1"));
  EXPECT_TRUE(KeyExists(kHkeyCurrentUser, "SOFTWARE\\Vantexo\\Test\\Z"));
}
#endif

TEST_F(RegistryCommands, DeletingARootKeyIsRefusedAndDeletesNothing) {
  const std::string own = "SOFTWARE\\Vantexo\\Vantexor";
  ASSERT_EQ(
      AppRegCreateValue("HKEY_CURRENT_USER\\" + own, "DownloadPath", "REG_SZ", "/games").result,
      "3");  // the key has to exist first
  // Making ErrLog also makes the key above it, which is why the same write that gave 3 now
  // succeeds.
  ASSERT_EQ(AppRegCreateKey("HKEY_CURRENT_USER\\" + own + "\\ErrLog").result, "0");
  ASSERT_EQ(
      AppRegCreateValue("HKEY_CURRENT_USER\\" + own, "DownloadPath", "REG_SZ", "/games").result,
      "0");
  ASSERT_EQ(AppRegCreateValue("HKEY_CURRENT_USER\\" + own + "\\ErrLog", "260101000000000",
                              "REG_DWORD", "501")
                .result,
            "0");
  ASSERT_EQ(AppRegCreateKey("HKEY_USERS\\One\\Two").result, "0");

  // Further separators after the first add no key name, so those paths still mean the root and
  // give 1, while a path without any separator is a bad path and gives 2. A missing key gives 1
  // too, so the code alone does not show that a root was spared; the checks after the loop do.
  const struct {
    const char* path;
    const char* result;
  } cases[] = {
      {"HKEY_CURRENT_USER\\", "1"},    // the root itself
      {"HKEY_CURRENT_USER\\\\", "1"},  // with a second separator
      {"HKEY_CURRENT_USER\\\\\\", "1"},
      {"HKEY_USERS\\", "1"},
      {"HKEY_LOCAL_MACHINE\\", "1"},
      {"HKEY_CLASSES_ROOT\\", "1"},
      {"HKEY_CURRENT_CONFIG\\", "1"},
      {"HKEY_CURRENT_USER", "2"},  // no separator: not a path at all
      {"HKEY_USERS", "2"},
      {"hkey_current_user\\", "2"},  // letter case
      {"Hkey_Current_User\\", "2"},
      {"HKEY_CURRENT_USER\\ ", "1"},  // a key named " " that is not there
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppRegDeleteKey(c.path), (CommandAnswer{c.result, ""})) << c.path;
  }
  // The launcher's values and every other key are still there.
  EXPECT_EQ(AppRegGetValue("HKEY_CURRENT_USER\\" + own, "DownloadPath").data,
            "{type:\"REG_SZ\", value:\"/games\"}");
  EXPECT_EQ(AppRegGetValue("HKEY_CURRENT_USER\\" + own + "\\ErrLog", "260101000000000").data,
            "{type:\"REG_DWORD\", value:501}");
  EXPECT_TRUE(KeyExists(kHkeyUsers, "One\\Two"));
  // A key below a root is still deleted whole.
  EXPECT_EQ(AppRegDeleteKey("HKEY_USERS\\One").result, "0");
  EXPECT_FALSE(KeyExists(kHkeyUsers, "One"));
}

}  // namespace
