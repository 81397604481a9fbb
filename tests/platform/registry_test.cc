// The registry store on a real database file in a per-test folder: the key
// tree and its names, typed values and their order, hostile names, locking
// by another connection, damaged files and a writer killed mid-burst.

#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/files.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/UserFolders.h"

using namespace platform::registry;
using platform::PathExists;

namespace {

// Selecting the store is process-wide state, so the fixture points it at a database in its own
// folder for each test and the tests then call the free functions directly. Several tests never
// close their keys, because switching the store drops whatever handles are still open.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db = m_dir / "registry.db";
    SetStorePath(m_db);
  }
  // TearDown runs before the members are destroyed, so the store lets go of m_db while m_dir still
  // exists.
  void TearDown() override { SetStorePath(""); }

  // A failed creation is recorded with its path but does not stop the test. The caller owns the
  // returned handle.
  HKEY Create(const std::string& path, HKEY root = HKEY_CURRENT_USER) {
    HKEY key = 0;
    EXPECT_EQ(RegCreateKey(root, path, &key), ERROR_SUCCESS) << path;
    return key;
  }
  // The size counts the terminating zero that c_str() supplies, so "abc" is stored as four bytes.
  // The code is handed back unchecked because some tests expect the write to fail.
  static long SetText(HKEY key, const std::string& name, const std::string& text) {
    return RegSetValue(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                       static_cast<uint32_t>(text.size() + 1));
  }
  // Enumeration stops at the first code other than success, so a handle that is no longer valid
  // gives an empty list, just as a key without values does.
  static std::vector<std::string> ValueNames(HKEY key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; RegEnumValue(key, i, &name, nullptr, nullptr) == ERROR_SUCCESS; ++i)
      names.push_back(name);
    return names;
  }
  // Gives only the permission bits, and 0 when the file cannot be examined. Comparing with 0600
  // therefore also proves that the file exists.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

  TempDir m_dir;
  std::string m_db;
};

TEST_F(RegistryStore, KeyPathsCreateMissingLevelsAndCompareWithoutCase) {
  HKEY key = Create("Software\\Vantexo\\Vantexor");
  EXPECT_NE(key, 0u);
  HKEY same = 0;
  // One trailing backslash is accepted here, while a leading or doubled one is refused further
  // down.
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\vantexo\\VANTEXOR\\", &same), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, "DownloadPath", "/games"), ERROR_SUCCESS);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValue(same, "downloadpath", nullptr, nullptr, &size), ERROR_SUCCESS);
  // Written through one handle and measured through the other: six characters of "/games" and the
  // terminating zero.
  EXPECT_EQ(size, 7u);

  // Creating the same path in another case adds nothing; the first spelling stays.
  Create("SOFTWARE\\VANTEXO");
  uint32_t subKeys = 0;
  ASSERT_EQ(RegQueryInfoKey(HKEY_CURRENT_USER, &subKeys, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 1u);
  std::string name;
  EXPECT_EQ(RegEnumKey(HKEY_CURRENT_USER, 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, "Software");
  // Index 1 is just past the single key, and that ends an enumeration with a code of its own.
  EXPECT_EQ(RegEnumKey(HKEY_CURRENT_USER, 1, &name), ERROR_NO_MORE_ITEMS);

  // The roots are separate trees; an empty subkey names the key itself.
  HKEY other = 0;
  EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Software", &other), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKey(HKEY_USERS, "", &other), ERROR_SUCCESS);

  // Empty levels are bad paths; a level that is too long or holds a zero byte is a bad parameter.
  // The last path is built with an explicit length of 5, since a plain literal would end at the
  // zero and become the valid name "nul".
  const struct {
    std::string path;
    long code;
  } bad[] = {{"\\Software", ERROR_BAD_PATHNAME},
             {"a\\\\b", ERROR_BAD_PATHNAME},
             {std::string(256, 'k'), ERROR_INVALID_PARAMETER},
             {std::string("nul\0l", 5), ERROR_INVALID_PARAMETER}};
  for (const auto& c : bad) EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, c.path, &other), c.code);
  // 255 bytes is the longest name one level may have; the 256 above is the first length refused.
  EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, std::string(255, 'k'), &other), ERROR_SUCCESS);

  RegCloseKey(key);
  RegCloseKey(same);
  // A closed handle stays invalid both for a second close and for a query.
  EXPECT_EQ(RegCloseKey(same), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryInfoKey(same, &subKeys, nullptr), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStore, DatabaseIsPrivateAndJournalledAhead) {
  HKEY key = Create("Software");
  ASSERT_EQ(SetText(key, "a", "b"), ERROR_SUCCESS);
  EXPECT_EQ(Mode(m_db), 0600u);
  // The write-ahead log exists while the database is open, private as well.
  EXPECT_EQ(Mode(m_db + "-wal"), 0600u);
  // SQLite keeps the index of its write-ahead log in this file, so it needs the same protection as
  // the data.
  EXPECT_EQ(Mode(m_db + "-shm"), 0600u);
}

TEST_F(RegistryStore, DefaultPathFollowsXdgConfigHome) {
  {
    // The inner block limits this setting to the first check, before the variable is set again
    // below.
    ScopedEnv config("XDG_CONFIG_HOME", m_dir.Path());
    EXPECT_EQ(DefaultStorePath(), m_dir / "vantexor/registry.db");
  }
  // The XDG rules accept absolute paths only, so the default falls back to .config under HOME,
  // which must be set for this test.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/is/ignored");
  EXPECT_EQ(DefaultStorePath(), std::string(std::getenv("HOME")) + "/.config/vantexor/registry.db");
}

TEST_F(RegistryStore, ValuesAreTypedAndReadOnlyIntoABufferThatFits) {
  HKEY key = Create("Types");
  ASSERT_EQ(SetText(key, "Text", "abc"), ERROR_SUCCESS);
  const uint8_t word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(RegSetValue(key, "Word", REG_DWORD, word, 4), ERROR_SUCCESS);
  // The zeros inside the data and the type number 42, which is stored as given, show that the
  // bytes are not treated as text and the type is not restricted to the named ones.
  const uint8_t odd[5] = {0, 1, 0, 2, 0};
  ASSERT_EQ(RegSetValue(key, "Odd", 42, odd, 5), ERROR_SUCCESS);
  // An empty name and a null pointer with size 0 are both valid: this makes a value that exists
  // but has no data.
  ASSERT_EQ(RegSetValue(key, "", REG_BINARY, nullptr, 0), ERROR_SUCCESS);

  uint32_t type = 0, size = 0;
  // A null buffer asks for type and size alone, which is how a caller learns how much room to
  // provide.
  ASSERT_EQ(RegQueryValue(key, "TEXT", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 4u);  // with its terminating zero
  uint8_t buffer[8] = {};
  // One byte too few: the call fails and replaces the 3 with the 4 bytes needed. With exactly 4
  // the next call succeeds.
  size = 3;
  EXPECT_EQ(RegQueryValue(key, "Text", &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
  size = 4;
  ASSERT_EQ(RegQueryValue(key, "Text", &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string("abc\0", 4));

  std::string name;
  std::vector<uint8_t> data;
  // Indexes follow the order of writing from zero: "Text" 0, "Word" 1, "Odd" 2 and the empty name
  // 3.
  ASSERT_EQ(RegEnumValue(key, 2, &name, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(name, "Odd");
  EXPECT_EQ(type, 42u);
  EXPECT_EQ(data, std::vector<uint8_t>(odd, odd + 5));
  ASSERT_EQ(RegEnumValue(key, 3, &name, &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(data.empty());

  EXPECT_EQ(RegDeleteValue(key, "word"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, "Word"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValue(key, "Word", &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  // One byte above the limit, so the refusal is tested right at the boundary.
  std::vector<uint8_t> tooBig(kMaxValueBytes + 1);
  EXPECT_EQ(
      RegSetValue(key, "big", REG_BINARY, tooBig.data(), static_cast<uint32_t>(tooBig.size())),
      ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryStore, ValuesEnumerateInWriteOrderAcrossReopen) {
  HKEY key = Create("ErrLog");
  for (const char* name : {"b", "a", "c"}) ASSERT_EQ(SetText(key, name, "1"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, "B", "2"), ERROR_SUCCESS);  // rewriting keeps the place
  ASSERT_EQ(RegDeleteValue(key, "a"), ERROR_SUCCESS);
  ASSERT_EQ(SetText(key, "a", "3"), ERROR_SUCCESS);  // written anew: last
  // The first value is still listed as "b" although it was last written as "B": a rewrite changes
  // the data, not the spelling or the place.
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"b", "c", "a"}));

  SetStorePath(m_db);  // closes and reopens the database; open keys are gone
  // The old handle fails at index 0, so the list is empty even though the key still has three
  // values.
  EXPECT_EQ(ValueNames(key), std::vector<std::string>{});
  key = 0;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "ErrLog", &key), ERROR_SUCCESS);
  // The same order after reopening shows that it is kept in the database and not just in memory.
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"b", "c", "a"}));
  uint32_t values = 0;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, &values), ERROR_SUCCESS);
  EXPECT_EQ(values, 3u);
}

TEST_F(RegistryStore, NamesAndDataWithQuotesSemicolonsAndSqlStayUnchanged) {
  const std::vector<std::string> texts = {"x'); DROP TABLE vals; --",
                                          "\"quoted\" 'single'",
                                          "semi;colon;",
                                          "SELECT * FROM keys",
                                          "%s%n?1 :name @x $y",
                                          "ünïcødé ✓",
                                          "Robert'); DELETE FROM keys WHERE (1=1"};
  // Each text serves as key name, value name and data at once. None contains a backslash, so each
  // makes exactly one level below "Hostile".
  for (const std::string& text : texts) {
    HKEY key = Create("Hostile\\" + text);
    ASSERT_EQ(SetText(key, text, text), ERROR_SUCCESS) << text;
    RegCloseKey(key);
  }
  HKEY parent = 0;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Hostile", &parent), ERROR_SUCCESS);
  // A set, because this test is about the names coming back unchanged and not about their order.
  std::set<std::string> listed;
  std::string name;
  for (uint32_t i = 0; RegEnumKey(parent, i, &name) == ERROR_SUCCESS; ++i) listed.insert(name);
  EXPECT_EQ(listed, std::set<std::string>(texts.begin(), texts.end()));
  for (const std::string& text : texts) {
    HKEY key = 0;
    ASSERT_EQ(RegOpenKey(parent, text, &key), ERROR_SUCCESS) << text;
    uint8_t buffer[128] = {};
    uint32_t size = sizeof buffer, type = 0;
    ASSERT_EQ(RegQueryValue(key, text, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), text);
    EXPECT_EQ(ValueNames(key), std::vector<std::string>{text});
    RegCloseKey(key);
  }
  // A last check that none of the SQL in the names was carried out on the store's own tables.
  EXPECT_EQ(CheckStore(nullptr), ERROR_SUCCESS);
}

TEST_F(RegistryStore, KeysAreDeletedOnlyWithoutSubkeysAndTakeTheirValues) {
  HKEY child = Create("Parent\\Child");
  // The value is there to see whether it goes with its key: if it were left behind, the key
  // created again below would list it.
  ASSERT_EQ(SetText(child, "v", "x"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Parent"), ERROR_KEY_HAS_CHILDREN);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "parent\\child"), ERROR_SUCCESS);
  // The handle still open on the deleted key fails; a new key of that name is empty.
  EXPECT_EQ(SetText(child, "w", "y"), ERROR_KEY_DELETED);
  HKEY again = Create("Parent\\Child");
  EXPECT_EQ(ValueNames(again), std::vector<std::string>{});
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Parent\\Missing"), ERROR_FILE_NOT_FOUND);
  // An empty subkey means the root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryStore, WriterWaitsForAnotherConnectionThenFailsBusy) {
  HKEY key = Create("Locked");
  ASSERT_EQ(SetText(key, "before", "1"), ERROR_SUCCESS);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(m_db.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once without changing anything. With a write-ahead log
  // this holds up other writers but not readers.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_EQ(SetText(key, "during", "2"), ERROR_BUSY);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValue(key, "before", nullptr, nullptr, &size), ERROR_SUCCESS);  // reads go on

  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(SetText(key, "after", "3"), ERROR_SUCCESS);
  // "during" is absent: a write that failed as busy is not kept and carried out later.
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"before", "after"}));
}

TEST_F(RegistryStore, DamagedOrForeignDatabaseIsReportedAndLeftAlone) {
  std::string foreign = m_dir / "foreign.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    // A sound SQLite database, but with somebody else's table: it must be refused like the garbage
    // file and must not have the store's tables added to it.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::string garbage = m_dir / "garbage.db";
  ASSERT_TRUE(WriteFileBytes(garbage, PatternBytes(8192)));

  for (const std::string& path : {garbage, foreign}) {
    // Read before the store sees the file, so that a change of even one byte shows in the
    // comparison at the end.
    const std::string before = ReadFileBytes(path);
    std::vector<std::string> reports;
    // The sink refers to this round's vector, so it has to be removed before the round ends.
    SetProblemSink([&](const std::string& text) { reports.push_back(text); });
    SetStorePath(path);
    HKEY key = 0;
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software", &key), ERROR_BADDB) << path;
    std::string name;
    // Reading meets the same damage as creating did and must fail the same way, without a second
    // report.
    EXPECT_EQ(RegEnumKey(HKEY_CURRENT_USER, 0, &name), ERROR_BADDB);
    SetProblemSink(nullptr);
    ASSERT_EQ(reports.size(), 1u);  // told once, though met twice
    EXPECT_NE(reports[0].find(path), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("damaged"), std::string::npos) << reports[0];
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_FALSE(PathExists(path + "-wal"));
  }
}

// One writer process killed in the middle of a burst, three times over: the
// database opens, passes its own check, and holds every write that returned.
TEST_F(RegistryStore, KilledWriterLeavesEveryReturnedWrite) {
  for (int round = 0; round < 3; ++round) {
    const std::string prefix = "Burst" + std::to_string(round);
    ChildProcess writer;
    ASSERT_TRUE(writer.Start({REGISTRY_BURST_WRITER, m_db, prefix}));
    // Waits for 40, 190 and then 340 lines, so the three kills fall at different depths of the
    // burst.
    const size_t wanted = 40 + 150 * static_cast<size_t>(round);
    // Polls in short waits and gives up after 3000 of them, so a writer that stalls fails the
    // count below instead of hanging the test.
    for (int i = 0; i < 3000; ++i) {
      writer.Wait(5);
      if (static_cast<size_t>(std::count(writer.Out().begin(), writer.Out().end(), '\n')) >= wanted)
        break;
    }
    // SIGKILL cannot be caught, so the writer gets no chance to finish a transaction or close the
    // database.
    writer.Signal(SIGKILL);
    ASSERT_TRUE(writer.Wait(5000));
    // 128 + 9 = 137 shows that the signal ended the writer; its own failures return 1 or 2.
    EXPECT_EQ(writer.ExitCode(), 128 + SIGKILL) << writer.Err();

    std::vector<uint32_t> acknowledged;
    std::istringstream lines(writer.Out());
    for (std::string line; std::getline(lines, line);) acknowledged.push_back(std::stoul(line));
    ASSERT_GE(acknowledged.size(), wanted) << "round " << round;

    // Opens the database afresh after the kill, so what follows reads what the dead writer left on
    // disk.
    SetStorePath(m_db);
    std::string report;
    EXPECT_EQ(CheckStore(&report), ERROR_SUCCESS) << report;
    // Only printed numbers are checked. The writer may have stored part of the next one before it
    // died, and that may or may not be there.
    for (uint32_t i : acknowledged) {
      HKEY key = 0;
      ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, prefix + "\\K" + std::to_string(i / 10), &key),
                ERROR_SUCCESS)
          << i;
      uint8_t word[4] = {};
      uint32_t size = 4, type = 0;
      ASSERT_EQ(RegQueryValue(key, "v" + std::to_string(i), &type, word, &size), ERROR_SUCCESS)
          << i;
      // The fourth byte is left out, as it would matter only from 16777216 on.
      EXPECT_EQ(uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16, i);
      size = 0;
      EXPECT_EQ(RegQueryValue(key, "s" + std::to_string(i), &type, nullptr, &size), ERROR_SUCCESS);
      // 700 filler bytes, the digits and the terminating zero: for 42 that is 700 + 2 + 1 = 703.
      EXPECT_EQ(size, 701 + std::to_string(i).size());
      RegCloseKey(key);
    }
  }
}

}  // namespace
