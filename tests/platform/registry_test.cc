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

// Gives each test a database path in its own temporary folder and points the store at it. The path
// is set through a free function and handles are plain numbers, so a test works on one store at a
// time, and switching the path ends the handles opened before.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db = m_dir / "registry.db";
    SetStorePath(m_db);
  }
  void TearDown() override { SetStorePath(""); }

  // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. A
  // failed creation is reported with its path and the test goes on with whatever handle came back.
  // The caller owns the handle.
  KeyHandle Create(const std::string& path, KeyHandle root = kHkeyCurrentUser) {
    KeyHandle key = 0;
    EXPECT_EQ(CreateRegKey(root, path, &key), kErrorSuccess) << path;
    return key;
  }
  // The stored size counts the terminating zero, which c_str() guarantees is there: "abc" is
  // written as 4 bytes. Size checks in the tests below rely on this.
  static long SetText(KeyHandle key, const std::string& name, const std::string& text) {
    return SetRegValue(key, name, kRegSz, reinterpret_cast<const uint8_t*>(text.c_str()),
                       static_cast<uint32_t>(text.size() + 1));
  }
  // Walks the indexes from 0 until a call fails for whatever reason. A stale handle therefore
  // gives an empty list, just as a key without values does, so tests that expect an empty list
  // must know which of the two they mean.
  static std::vector<std::string> ValueNames(KeyHandle key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; EnumRegValue(key, i, &name, nullptr, nullptr) == kErrorSuccess; ++i)
      names.push_back(name);
    return names;
  }
  // Keeps the permission bits alone. A file that cannot be examined gives 0, so a missing file
  // fails a comparison with 0600.
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }

  TempDir m_dir;
  std::string m_db;
};

TEST_F(RegistryStore, KeyPathsCreateMissingLevelsAndCompareWithoutCase) {
  KeyHandle key = Create("Software\\Vantexo\\Vantexor");
  EXPECT_NE(key, 0u);
  KeyHandle same = 0;
  // Differs from the created path in case and in its closing backslash; both must still reach the
  // same key.
  EXPECT_EQ(OpenRegKey(kHkeyCurrentUser, "SOFTWARE\\vantexo\\VANTEXOR\\", &same), kErrorSuccess);
  ASSERT_EQ(SetText(key, "DownloadPath", "/games"), kErrorSuccess);
  uint32_t size = 0;
  EXPECT_EQ(QueryRegValue(same, "downloadpath", nullptr, nullptr, &size), kErrorSuccess);
  // Six characters of "/games" and the terminating zero. With no buffer given, the query reports
  // the size alone.
  EXPECT_EQ(size, 7u);

  // Creating the same path in another case adds nothing; the first spelling stays.
  Create("SOFTWARE\\VANTEXO");
  uint32_t subKeys = 0;
  ASSERT_EQ(QueryRegKeyInfo(kHkeyCurrentUser, &subKeys, nullptr), kErrorSuccess);
  // Counts direct subkeys: the levels below "Software" do not add to the root's number.
  EXPECT_EQ(subKeys, 1u);
  std::string name;
  EXPECT_EQ(EnumRegKey(kHkeyCurrentUser, 0, &name), kErrorSuccess);
  EXPECT_EQ(name, "Software");
  EXPECT_EQ(EnumRegKey(kHkeyCurrentUser, 1, &name), kErrorNoMoreItems);

  // The roots are separate trees; an empty subkey names the key itself.
  KeyHandle other = 0;
  EXPECT_EQ(OpenRegKey(kHkeyLocalMachine, "Software", &other), kErrorFileNotFound);
  EXPECT_EQ(OpenRegKey(kHkeyUsers, "", &other), kErrorSuccess);

  // An empty level, at the start or in the middle, is a fault of the path; a name that is too long
  // or holds a zero byte is a fault of the parameter. The last entry gives its length of 5 because
  // a plain literal would end at the zero inside it.
  const struct {
    std::string path;
    long code;
  } bad[] = {{"\\Software", kErrorBadPathname},
             {"a\\\\b", kErrorBadPathname},
             {std::string(256, 'k'), kErrorInvalidParameter},
             {std::string("nul\0l", 5), kErrorInvalidParameter}};
  for (const auto& c : bad) EXPECT_EQ(CreateRegKey(kHkeyCurrentUser, c.path, &other), c.code);
  // The longest name allowed: 255 characters pass where 256 failed above.
  EXPECT_EQ(CreateRegKey(kHkeyCurrentUser, std::string(255, 'k'), &other), kErrorSuccess);

  CloseRegKey(key);
  CloseRegKey(same);
  // A second close must be noticed, not ignored, and the closed handle must fail for queries as
  // well.
  EXPECT_EQ(CloseRegKey(same), kErrorInvalidHandle);
  EXPECT_EQ(QueryRegKeyInfo(same, &subKeys, nullptr), kErrorInvalidHandle);
}

TEST_F(RegistryStore, DatabaseIsPrivateAndJournalledAhead) {
  KeyHandle key = Create("Software");
  // The write comes before the checks so that the database and its side files exist when their
  // modes are read.
  ASSERT_EQ(SetText(key, "a", "b"), kErrorSuccess);
  EXPECT_EQ(Mode(m_db), 0600u);
  // The write-ahead log exists while the database is open, private as well.
  EXPECT_EQ(Mode(m_db + "-wal"), 0600u);
  // SQLite's shared-memory index of the log, a third file beside the database that needs the same
  // mode.
  EXPECT_EQ(Mode(m_db + "-shm"), 0600u);
}

TEST_F(RegistryStore, DefaultPathFollowsXdgConfigHome) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", m_dir.Path());
    EXPECT_EQ(DefaultStorePath(), m_dir / "vantexor/registry.db");
  }
  // The XDG base directory specification wants absolute paths, so a relative value counts as unset
  // and the default below HOME applies.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/is/ignored");
  EXPECT_EQ(DefaultStorePath(), std::string(std::getenv("HOME")) + "/.config/vantexor/registry.db");
}

TEST_F(RegistryStore, ValuesAreTypedAndReadOnlyIntoABufferThatFits) {
  KeyHandle key = Create("Types");
  ASSERT_EQ(SetText(key, "Text", "abc"), kErrorSuccess);
  const uint8_t word[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(SetRegValue(key, "Word", kRegDword, word, 4), kErrorSuccess);
  const uint8_t odd[5] = {0, 1, 0, 2, 0};
  // 42 is not among the type constants used here: the store must hand back the number and the
  // bytes as they are, including zeros inside the data.
  ASSERT_EQ(SetRegValue(key, "Odd", 42, odd, 5), kErrorSuccess);
  // An empty name is a value of its own, and null data is accepted with length 0.
  ASSERT_EQ(SetRegValue(key, "", kRegBinary, nullptr, 0), kErrorSuccess);

  uint32_t type = 0, size = 0;
  ASSERT_EQ(QueryRegValue(key, "TEXT", &type, nullptr, &size), kErrorSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(size, 4u);  // with its terminating zero
  uint8_t buffer[8] = {};
  // One byte short of the 4 needed: the call fails and replaces size with the length required, so
  // a caller can allocate and ask again.
  size = 3;
  EXPECT_EQ(QueryRegValue(key, "Text", &type, buffer, &size), kErrorMoreData);
  EXPECT_EQ(size, 4u);
  size = 4;
  ASSERT_EQ(QueryRegValue(key, "Text", &type, buffer, &size), kErrorSuccess);
  // Both strings are built with an explicit length of 4 so that the terminating zero is compared
  // too.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string("abc\0", 4));

  std::string name;
  std::vector<uint8_t> data;
  // Indexes follow the order of writing: Text is 0, Word 1, Odd 2 and the unnamed value 3.
  ASSERT_EQ(EnumRegValue(key, 2, &name, &type, &data), kErrorSuccess);
  EXPECT_EQ(name, "Odd");
  EXPECT_EQ(type, 42u);
  EXPECT_EQ(data, std::vector<uint8_t>(odd, odd + 5));
  ASSERT_EQ(EnumRegValue(key, 3, &name, &type, &data), kErrorSuccess);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(data.empty());

  EXPECT_EQ(DeleteRegValue(key, "word"), kErrorSuccess);
  EXPECT_EQ(DeleteRegValue(key, "Word"), kErrorFileNotFound);
  EXPECT_EQ(QueryRegValue(key, "Word", &type, buffer, &size), kErrorFileNotFound);
  // One byte over the limit, the smallest size that must be refused.
  std::vector<uint8_t> tooBig(kMaxValueBytes + 1);
  EXPECT_EQ(
      SetRegValue(key, "big", kRegBinary, tooBig.data(), static_cast<uint32_t>(tooBig.size())),
      kErrorInvalidParameter);
}

TEST_F(RegistryStore, ValuesEnumerateInWriteOrderAcrossReopen) {
  KeyHandle key = Create("ErrLog");
  for (const char* name : {"b", "a", "c"}) ASSERT_EQ(SetText(key, name, "1"), kErrorSuccess);
  ASSERT_EQ(SetText(key, "B", "2"), kErrorSuccess);  // rewriting keeps the place
  ASSERT_EQ(DeleteRegValue(key, "a"), kErrorSuccess);
  ASSERT_EQ(SetText(key, "a", "3"), kErrorSuccess);  // written anew: last
  // The order goes from b, a, c to b, c after the deletion, then b, c, a. Rewriting as "B" also
  // leaves the first spelling "b" in the list.
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"b", "c", "a"}));

  SetStorePath(m_db);  // closes and reopens the database; open keys are gone
  // Empty because the handle is stale, not because the values are gone: the handle opened next
  // finds them again in the same order.
  EXPECT_EQ(ValueNames(key), std::vector<std::string>{});
  key = 0;
  ASSERT_EQ(OpenRegKey(kHkeyCurrentUser, "ErrLog", &key), kErrorSuccess);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"b", "c", "a"}));
  uint32_t values = 0;
  ASSERT_EQ(QueryRegKeyInfo(key, nullptr, &values), kErrorSuccess);
  EXPECT_EQ(values, 3u);
}

TEST_F(RegistryStore, NamesAndDataWithQuotesSemicolonsAndSqlStayUnchanged) {
  // Each text serves as key name, value name and data at once. None holds a backslash, which would
  // split the key name into two levels.
  const std::vector<std::string> texts = {"x'); DROP TABLE vals; --",
                                          "\"quoted\" 'single'",
                                          "semi;colon;",
                                          "SELECT * FROM keys",
                                          "%s%n?1 :name @x $y",
                                          "ünïcødé ✓",
                                          "Robert'); DELETE FROM keys WHERE (1=1"};
  for (const std::string& text : texts) {
    KeyHandle key = Create("Hostile\\" + text);
    ASSERT_EQ(SetText(key, text, text), kErrorSuccess) << text;
    CloseRegKey(key);
  }
  KeyHandle parent = 0;
  ASSERT_EQ(OpenRegKey(kHkeyCurrentUser, "Hostile", &parent), kErrorSuccess);
  std::set<std::string> listed;
  std::string name;
  for (uint32_t i = 0; EnumRegKey(parent, i, &name) == kErrorSuccess; ++i) listed.insert(name);
  // Compared as sets, so the order in which subkeys are listed is left open here.
  EXPECT_EQ(listed, std::set<std::string>(texts.begin(), texts.end()));
  for (const std::string& text : texts) {
    KeyHandle key = 0;
    ASSERT_EQ(OpenRegKey(parent, text, &key), kErrorSuccess) << text;
    uint8_t buffer[128] = {};
    uint32_t size = sizeof buffer, type = 0;
    ASSERT_EQ(QueryRegValue(key, text, &type, buffer, &size), kErrorSuccess);
    // Building the string from the buffer stops at the stored terminating zero; 128 bytes leave
    // room for the longest text.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), text);
    EXPECT_EQ(ValueNames(key), std::vector<std::string>{text});
    CloseRegKey(key);
  }
  // Had a text been run as SQL, tables or rows could be missing; the store's own check must pass
  // as well. The report argument may be null.
  EXPECT_EQ(CheckStore(nullptr), kErrorSuccess);
}

TEST_F(RegistryStore, KeysAreDeletedOnlyWithoutSubkeysAndTakeTheirValues) {
  // This handle stays open on purpose, to be used after its key has been deleted.
  KeyHandle child = Create("Parent\\Child");
  ASSERT_EQ(SetText(child, "v", "x"), kErrorSuccess);
  EXPECT_EQ(DeleteRegKey(kHkeyCurrentUser, "Parent"), kErrorKeyHasChildren);
  EXPECT_EQ(DeleteRegKey(kHkeyCurrentUser, "parent\\child"), kErrorSuccess);
  // The handle still open on the deleted key fails; a new key of that name is empty.
  EXPECT_EQ(SetText(child, "w", "y"), kErrorKeyDeleted);
  KeyHandle again = Create("Parent\\Child");
  EXPECT_EQ(ValueNames(again), std::vector<std::string>{});
  EXPECT_EQ(DeleteRegKey(kHkeyCurrentUser, "Parent\\Missing"), kErrorFileNotFound);
  // An empty subkey names the key itself, here a root, and a root cannot be deleted.
  EXPECT_EQ(DeleteRegKey(kHkeyCurrentUser, ""), kErrorAccessDenied);
}

TEST_F(RegistryStore, WriterWaitsForAnotherConnectionThenFailsBusy) {
  KeyHandle key = Create("Locked");
  ASSERT_EQ(SetText(key, "before", "1"), kErrorSuccess);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(m_db.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing a row, so the store's next
  // write meets a lock it cannot get.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  // The refused write must not be kept for later: the list at the end holds "before" and "after"
  // but no "during".
  EXPECT_EQ(SetText(key, "during", "2"), kErrorBusy);
  uint32_t size = 0;
  EXPECT_EQ(QueryRegValue(key, "before", nullptr, nullptr, &size), kErrorSuccess);  // reads go on

  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  EXPECT_EQ(SetText(key, "after", "3"), kErrorSuccess);
  EXPECT_EQ(ValueNames(key), (std::vector<std::string>{"before", "after"}));
}

TEST_F(RegistryStore, DamagedOrForeignDatabaseIsReportedAndLeftAlone) {
  std::string foreign = m_dir / "foreign.db";
  {
    // A sound SQLite database with a table that is not the store's: being readable is not enough
    // for it to be accepted.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('mine');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::string garbage = m_dir / "garbage.db";
  ASSERT_TRUE(WriteFileBytes(garbage, PatternBytes(8192)));

  for (const std::string& path : {garbage, foreign}) {
    // The bytes from before the attempt, compared afterwards to show that a refused file was not
    // written to.
    const std::string before = ReadFileBytes(path);
    std::vector<std::string> reports;
    SetProblemSink([&](const std::string& text) { reports.push_back(text); });
    SetStorePath(path);
    KeyHandle key = 0;
    EXPECT_EQ(CreateRegKey(kHkeyCurrentUser, "Software", &key), kErrorBadDb) << path;
    std::string name;
    EXPECT_EQ(EnumRegKey(kHkeyCurrentUser, 0, &name), kErrorBadDb);
    // The sink holds a reference to reports, which ends with this pass of the loop, so it is taken
    // out before then.
    SetProblemSink(nullptr);
    ASSERT_EQ(reports.size(), 1u);  // told once, though met twice
    EXPECT_NE(reports[0].find(path), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("damaged"), std::string::npos) << reports[0];
    EXPECT_EQ(ReadFileBytes(path), before);
    // A log file beside the database would show that the store had begun to use it before refusing
    // it.
    EXPECT_FALSE(PathExists(path + "-wal"));
  }
}

// One writer process killed in the middle of a burst, three times over: the
// database opens, passes its own check, and holds every write that returned.
TEST_F(RegistryStore, KilledWriterLeavesEveryReturnedWrite) {
  // The rounds share one database, and the prefix keeps their keys apart. The kill comes after at
  // least 40, 190 and 340 lines, so it meets stores of different sizes, the later ones already
  // recovered from an earlier kill.
  for (int round = 0; round < 3; ++round) {
    const std::string prefix = "Burst" + std::to_string(round);
    ChildProcess writer;
    ASSERT_TRUE(writer.Start({REGISTRY_BURST_WRITER, m_db, prefix}));
    const size_t wanted = 40 + 150 * static_cast<size_t>(round);
    // The bound keeps a stuck writer from hanging the test; the count is checked again below,
    // after the writer has ended.
    for (int i = 0; i < 3000; ++i) {
      writer.Wait(5);
      if (static_cast<size_t>(std::count(writer.Out().begin(), writer.Out().end(), '\n')) >= wanted)
        break;
    }
    // SIGKILL cannot be caught, so the writer gets no chance to close the database or finish a
    // transaction.
    writer.Signal(SIGKILL);
    ASSERT_TRUE(writer.Wait(5000));
    // 128 plus the signal number, 137 on Linux, shows that the kill ended the writer and not one
    // of its own error returns.
    EXPECT_EQ(writer.ExitCode(), 128 + SIGKILL) << writer.Err();

    std::vector<uint32_t> acknowledged;
    std::istringstream lines(writer.Out());
    for (std::string line; std::getline(lines, line);) acknowledged.push_back(std::stoul(line));
    ASSERT_GE(acknowledged.size(), wanted) << "round " << round;

    // Setting the path again drops the connection left from the round before, so the check begins
    // with a fresh open.
    SetStorePath(m_db);
    std::string report;
    EXPECT_EQ(CheckStore(&report), kErrorSuccess) << report;
    // Looks at acknowledged numbers alone: a write may have reached the database without its line
    // getting out, and that is no error. Number 57 is found under K5, as the writer puts ten to a
    // key.
    for (uint32_t i : acknowledged) {
      KeyHandle key = 0;
      ASSERT_EQ(OpenRegKey(kHkeyCurrentUser, prefix + "\\K" + std::to_string(i / 10), &key),
                kErrorSuccess)
          << i;
      uint8_t word[4] = {};
      uint32_t size = 4, type = 0;
      ASSERT_EQ(QueryRegValue(key, "v" + std::to_string(i), &type, word, &size), kErrorSuccess)
          << i;
      // Puts the little-endian bytes together again: 300 was stored as 44, 1, 0, 0 and gives 44 +
      // 256. The top byte is left out, which is enough for numbers below 2^24.
      EXPECT_EQ(uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16, i);
      size = 0;
      EXPECT_EQ(QueryRegValue(key, "s" + std::to_string(i), &type, nullptr, &size), kErrorSuccess);
      // 700 filler characters, the digits of the number and the terminating zero: number 12 gives
      // 703.
      EXPECT_EQ(size, 701 + std::to_string(i).size());
      CloseRegKey(key);
    }
  }
}

}  // namespace
