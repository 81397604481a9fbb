// The registry store on SQLite. One database per user holds the key tree
// (table keys, the five roots with fixed ids) and the values (table vals, in
// the order they were first written). Names compare with SQLite's NOCASE
// collation, which folds ASCII letters only. Every statement is prepared with
// bound parameters: no name or data ever becomes part of SQL text. A change
// is one IMMEDIATE transaction, so a writer waits for another process's
// write lock for a short while and then fails with kErrorBusy.

#include "platform/registry.h"

#include <fcntl.h>
#include <glib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/common/registry_names.h"
#include "platform/common/registry_values.h"
#include "platform/files.h"
#include "platform/linux/retry.h"

namespace platform::registry {
namespace {

// SQLite keeps retrying a locked database for about this long before a call returns SQLITE_BUSY.
constexpr int kBusyWaitMs = 1000;
// Must equal the user_version that kSchema sets in its last statement, because Prepare turns away
// a database with another number.
constexpr int kSchemaVersion = 1;

// The ids of the five roots must agree with RootRow and IsRootRow. With NOCASE on the name
// columns, the UNIQUE rules treat "Abc" and "abc" as one name. AUTOINCREMENT keeps a `seq` from
// being used twice, so a value that is deleted and set again moves to the end of the enumeration.
const char* const kSchema =
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER REFERENCES keys(id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE vals("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " key INTEGER NOT NULL REFERENCES keys(id),"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "INSERT INTO keys(id, parent, name) VALUES"
    " (1, NULL, 'HKEY_CLASSES_ROOT'), (2, NULL, 'HKEY_CURRENT_USER'),"
    " (3, NULL, 'HKEY_LOCAL_MACHINE'), (4, NULL, 'HKEY_USERS'),"
    " (5, NULL, 'HKEY_CURRENT_CONFIG');"
    "PRAGMA user_version = 1;";

// Row id of a root key, 0 for any other handle.
int64_t RootRow(KeyHandle key) {
  switch (key) {
    case kHkeyClassesRoot:
      return 1;
    case kHkeyCurrentUser:
      return 2;
    case kHkeyLocalMachine:
      return 3;
    case kHkeyUsers:
      return 4;
    case kHkeyCurrentConfig:
      return 5;
    default:
      return 0;
  }
}
bool IsRootRow(int64_t row) {
  return row >= 1 && row <= 5;
}

long MapSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return kErrorSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kErrorBusy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return kErrorBadDb;
    default:
      return kErrorRegistryIoFailed;
  }
}

// One prepared statement with bound parameters.
class Statement {
 public:
  // A failed prepare is kept in `m_rc`. The Bind calls then do nothing and Step returns that code,
  // so a whole chain needs only one check, at its end.
  Statement(sqlite3* db, const char* sql) {
    m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
  }
  ~Statement() { sqlite3_finalize(m_stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameter indexes start at 1, whereas the column numbers of Int, Text and Blob start at 0.
  Statement& Bind(int index, int64_t value) {
    if (m_rc == SQLITE_OK) m_rc = sqlite3_bind_int64(m_stmt, index, value);
    return *this;
  }
  Statement& Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's string need not outlive
    // this call.
    if (m_rc == SQLITE_OK)
      m_rc = sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int index, const uint8_t* data, uint32_t size) {
    // An empty blob, not NULL: the column is NOT NULL.
    static const uint8_t kEmpty = 0;
    if (m_rc == SQLITE_OK)
      m_rc = sqlite3_bind_blob(m_stmt, index, size ? data : &kEmpty, static_cast<int>(size),
                               SQLITE_TRANSIENT);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() {
    // Going on is allowed only after a successful bind or a row. Once the statement is done or has
    // failed, the stored code is returned again; stepping a finished statement would run it from
    // the start.
    if (m_rc != SQLITE_OK && m_rc != SQLITE_ROW) return m_rc;
    m_rc = sqlite3_step(m_stmt);
    return m_rc;
  }
  int64_t Int(int column) { return sqlite3_column_int64(m_stmt, column); }
  // Text and Blob return copies, because SQLite's pointers hold only until the next step or the
  // finalize. The byte count is asked after the text, so that it belongs to the UTF-8 form.
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                : std::string();
  }
  // SQLite gives a null pointer for a blob of length zero, which becomes an empty vector here.
  std::vector<uint8_t> Blob(int column) {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, column));
    int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  }

 private:
  sqlite3_stmt* m_stmt = nullptr;
  int m_rc = SQLITE_OK;
};

int Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A write transaction that rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so what is read inside the transaction stays true
  // until the commit.
  explicit Transaction(sqlite3* db) : m_db(db) { m_rc = Exec(db, "BEGIN IMMEDIATE"); }
  // A failed COMMIT leaves `m_done` false, so the rollback runs in that case too. Nothing is
  // rolled back if BEGIN itself failed.
  ~Transaction() {
    if (m_rc == SQLITE_OK && !m_done) Exec(m_db, "ROLLBACK");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  long Begun() const { return MapSqlite(m_rc); }
  int BeginCode() const { return m_rc; }
  long Commit() { return MapSqlite(CommitCode()); }
  int CommitCode() {
    int rc = Exec(m_db, "COMMIT");
    if (rc == SQLITE_OK) m_done = true;
    return rc;
  }

 private:
  sqlite3* m_db;
  int m_rc;
  bool m_done = false;
};

// Runs `steps` in one write transaction of the API's calls: committed when
// they return kErrorSuccess, rolled back with their code otherwise.
template <typename Steps>
long InWriteTransaction(sqlite3* db, Steps steps) {
  Transaction transaction(db);
  long code = transaction.Begun();
  if (code == kErrorSuccess) code = steps();
  return code == kErrorSuccess ? transaction.Commit() : code;
}

class Store {
 public:
  static Store& Get() {
    static Store store;
    return store;
  }
  ~Store() { Close(); }

  // Runs `operation` with the database open, under the store lock.
  template <typename Operation>
  long Run(Operation operation) {
    std::lock_guard<std::mutex> guard(m_lock);
    long rc = Open();
    if (rc != kErrorSuccess) return rc;
    rc = operation(m_db);
    if (rc == kErrorBadDb) {
      Report("registry database " + m_openPath + " is damaged (" + sqlite3_errmsg(m_db) +
             "); it is left unchanged");
      Close();
    }
    return rc;
  }

  // Handles map to row ids of the old database, which would name unrelated keys in the new one, so
  // they are all forgotten. Root keys go on working, since they need no entry in the table. The
  // new file is opened by the next Run, not here.
  void SetPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    Close();
    m_path = path;
    m_handles.clear();
    m_lastReport.clear();
  }
  std::string Path() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_path.empty() ? DefaultStorePath() : m_path;
  }
  void SetSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sink = std::move(sink);
    // Forgetting the last report lets a new sink hear of a problem that the previous one was
    // already told about.
    m_lastReport.clear();
  }

  // Under the lock (inside Run).
  KeyHandle NewHandle(int64_t row) {
    KeyHandle handle = m_nextHandle++;
    m_handles[handle] = row;
    return handle;
  }
  long CloseHandle(KeyHandle key) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (RootRow(key) != 0) return kErrorSuccess;
    return m_handles.erase(key) ? kErrorSuccess : kErrorInvalidHandle;
  }
  // The row of an open key that still exists.
  long KeyRow(sqlite3* db, KeyHandle key, int64_t* row) {
    *row = RootRow(key);
    if (*row == 0) {
      auto found = m_handles.find(key);
      if (found == m_handles.end()) return kErrorInvalidHandle;
      *row = found->second;
    }
    Statement query(db, "SELECT 1 FROM keys WHERE id = ?");
    int rc = query.Bind(1, *row).Step();
    if (rc == SQLITE_ROW) return kErrorSuccess;
    return rc == SQLITE_DONE ? kErrorKeyDeleted : MapSqlite(rc);
  }

 private:
  Store() = default;

  // The same problem is told once, not at every call that meets it again.
  void Report(const std::string& text) {
    // Only the latest text is remembered, so a problem is told again if a different one came
    // between.
    if (text == m_lastReport) return;
    m_lastReport = text;
    if (m_sink) {
      m_sink(text);
    } else {
      std::fprintf(stderr, "vantexor: %s\n", text.c_str());
    }
  }

  void Close() {
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
  }

  long Open() {
    if (m_db) return kErrorSuccess;
    m_openPath = m_path.empty() ? DefaultStorePath() : m_path;
    if (m_openPath.empty()) return kErrorRegistryIoFailed;
    std::string folder = m_openPath.substr(0, m_openPath.rfind('/') + 1);
    if (!folder.empty()) g_mkdir_with_parents(folder.c_str(), 0700);
    // Created here, not by SQLite, so that it is private from its first
    // byte; the journal files SQLite makes beside it take the same mode.
    int fd = linux_detail::RetryOnEintr(
        [&] { return ::open(m_openPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
    if (fd >= 0) {
      ::close(fd);
    } else if (errno != EEXIST) {
      Report("registry database " + m_openPath + " cannot be created (" + std::strerror(errno) +
             ")");
      return kErrorRegistryIoFailed;
    }
    int rc = sqlite3_open_v2(m_openPath.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(m_db, kBusyWaitMs);
      rc = Prepare();
    }
    if (rc != SQLITE_OK) {
      long code = MapSqlite(rc);
      std::string reason = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
      if (code == kErrorBadDb) {
        Report("registry database " + m_openPath + " is damaged (" + reason +
               "); it is left unchanged");
      } else if (code != kErrorBusy) {
        Report("registry database " + m_openPath + " cannot be opened (" + reason + ")");
      }
      Close();
      return code;
    }
    return kErrorSuccess;
  }

  // Journal mode and schema of a freshly opened connection. A database of
  // another layout counts as damaged: it is not ours to change.
  int Prepare() {
    int version = 0;
    int rc = SchemaVersion(&version);
    if (rc != SQLITE_OK) return rc;
    if (version == 0) {
      Transaction transaction(m_db);
      if (transaction.BeginCode() != SQLITE_OK) return transaction.BeginCode();
      // Another process may have created the schema between the first look and the write lock, so
      // the version is read once more. If it is now set, the transaction ends without a change.
      if ((rc = SchemaVersion(&version)) != SQLITE_OK) return rc;
      if (version == 0) {
        int64_t tables = 0;
        if ((rc = TableCount(&tables)) != SQLITE_OK) return rc;
        // Version 0 along with existing tables means the file belongs to something else. The early
        // return rolls the transaction back.
        if (tables != 0) return SQLITE_NOTADB;
        if ((rc = Exec(m_db, kSchema)) != SQLITE_OK) return rc;
        if ((rc = transaction.CommitCode()) != SQLITE_OK) return rc;
        version = kSchemaVersion;
      }
    }
    if (version != kSchemaVersion) return SQLITE_NOTADB;
    // WAL: readers never wait for a writer, and a killed writer leaves a
    // log that the next opening replays or drops whole. FULL makes each
    // commit durable before the call returns.
    {
      Statement journal(m_db, "PRAGMA journal_mode = WAL");
      if ((rc = journal.Step()) != SQLITE_ROW) return rc;
      if (journal.Text(0) != "wal") return SQLITE_IOERR;
    }
    return Exec(m_db, "PRAGMA synchronous = FULL");
  }

  int SchemaVersion(int* version) {
    Statement query(m_db, "PRAGMA user_version");
    int rc = query.Step();
    if (rc != SQLITE_ROW) return rc;
    *version = static_cast<int>(query.Int(0));
    return SQLITE_OK;
  }

  int TableCount(int64_t* count) {
    Statement query(m_db, "SELECT count(*) FROM sqlite_master");
    int rc = query.Step();
    if (rc != SQLITE_ROW) return rc;
    *count = query.Int(0);
    return SQLITE_OK;
  }

  std::mutex m_lock;
  sqlite3* m_db = nullptr;
  std::string m_path;
  std::string m_openPath;
  std::unordered_map<KeyHandle, int64_t> m_handles;
  KeyHandle m_nextHandle = 0x100;
  std::function<void(const std::string&)> m_sink;
  std::string m_lastReport;
};

// The child `name` of `parent`; kErrorFileNotFound when missing.
long FindChild(sqlite3* db, int64_t parent, const std::string& name, int64_t* row) {
  Statement query(db, "SELECT id FROM keys WHERE parent = ? AND name = ?");
  int rc = query.Bind(1, parent).Bind(2, name).Step();
  if (rc == SQLITE_ROW) {
    *row = query.Int(0);
    return kErrorSuccess;
  }
  return rc == SQLITE_DONE ? kErrorFileNotFound : MapSqlite(rc);
}

// Makes the child `name` of the key `*row` and points `*row` at it.
long InsertChild(sqlite3* db, const std::string& name, int64_t* row) {
  Statement insert(db, "INSERT INTO keys(parent, name) VALUES(?, ?)");
  int step = insert.Bind(1, *row).Bind(2, name).Step();
  if (step != SQLITE_DONE) return MapSqlite(step);
  *row = sqlite3_last_insert_rowid(db);
  return kErrorSuccess;
}

long FindPath(sqlite3* db, int64_t row, const std::vector<std::string>& levels, int64_t* found) {
  for (const std::string& level : levels) {
    long rc = FindChild(db, row, level, &row);
    if (rc != kErrorSuccess) return rc;
  }
  *found = row;
  return kErrorSuccess;
}

// The key `levels` below the open key `parent`.
long ResolveKey(Store& store, sqlite3* db, KeyHandle parent, const std::vector<std::string>& levels,
                int64_t* row) {
  long code = store.KeyRow(db, parent, row);
  return code == kErrorSuccess ? FindPath(db, *row, levels, row) : code;
}

long Count(sqlite3* db, const char* sql, int64_t row, uint32_t* count) {
  Statement query(db, sql);
  int rc = query.Bind(1, row).Step();
  if (rc != SQLITE_ROW) return MapSqlite(rc == SQLITE_DONE ? SQLITE_ERROR : rc);
  *count = static_cast<uint32_t>(query.Int(0));
  return kErrorSuccess;
}

}  // namespace

std::string DefaultStorePath() {
  return platform::UserConfigFolder() + "/vantexor/registry.db";
}

void SetStorePath(const std::string& path) {
  Store::Get().SetPath(path);
}
std::string StorePath() {
  return Store::Get().Path();
}
void SetProblemSink(std::function<void(const std::string& text)> sink) {
  Store::Get().SetSink(std::move(sink));
}

namespace {

// What opening and creating a key check first: a place for the handle, and
// a usable path, split into its levels.
long KeyPathArguments(const std::string& subKey, KeyHandle* result,
                      std::vector<std::string>* levels) {
  if (!result) return kErrorInvalidParameter;
  return SplitPath(subKey, levels);
}

}  // namespace

long OpenRegKey(KeyHandle parent, const std::string& subKey, KeyHandle* result) {
  std::vector<std::string> levels;
  if (long rc = KeyPathArguments(subKey, result, &levels); rc != kErrorSuccess) return rc;
  Store& store = Store::Get();
  return store.Run([&](sqlite3* db) {
    int64_t row = 0;
    long code = ResolveKey(store, db, parent, levels, &row);
    if (code == kErrorSuccess) *result = store.NewHandle(row);
    return code;
  });
}

long CreateRegKey(KeyHandle parent, const std::string& subKey, KeyHandle* result) {
  std::vector<std::string> levels;
  if (long rc = KeyPathArguments(subKey, result, &levels); rc != kErrorSuccess) return rc;
  Store& store = Store::Get();
  return store.Run([&](sqlite3* db) {
    int64_t row = 0;
    int64_t found = 0;
    long code = ResolveKey(store, db, parent, levels, &found);
    if (code == kErrorFileNotFound) {
      // Some level is missing: make them all in one write transaction,
      // looking again under the write lock.
      code = InWriteTransaction(db, [&] {
        long made = store.KeyRow(db, parent, &row);
        for (const std::string& level : levels) {
          if (made != kErrorSuccess) break;
          made = FindChild(db, row, level, &row);
          if (made == kErrorFileNotFound) made = InsertChild(db, level, &row);
        }
        return made;
      });
      if (code != kErrorSuccess) return code;
      found = row;
    } else if (code != kErrorSuccess) {
      return code;
    }
    *result = store.NewHandle(found);
    return kErrorSuccess;
  });
}

long CloseRegKey(KeyHandle key) {
  return Store::Get().CloseHandle(key);
}

long QueryRegValue(KeyHandle key, const std::string& name, uint32_t* type, uint8_t* data,
                   uint32_t* size) {
  if (!size && data) return kErrorInvalidParameter;
  Store& store = Store::Get();
  return store.Run([&](sqlite3* db) {
    int64_t row = 0;
    long code = store.KeyRow(db, key, &row);
    if (code != kErrorSuccess) return code;
    Statement query(db, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
    int rc = query.Bind(1, row).Bind(2, name).Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrorFileNotFound : MapSqlite(rc);
    return GiveValue(query.Blob(1), static_cast<uint32_t>(query.Int(0)), type, data, size);
  });
}

long SetRegValue(KeyHandle key, const std::string& name, uint32_t type, const uint8_t* data,
                 uint32_t size) {
  long rc = CheckValueName(name);
  if (rc != kErrorSuccess) return rc;
  if (size > kMaxValueBytes || (size > 0 && !data)) return kErrorInvalidParameter;
  Store& store = Store::Get();
  return store.Run([&](sqlite3* db) {
    return InWriteTransaction(db, [&] {
      int64_t row = 0;
      long code = store.KeyRow(db, key, &row);
      if (code != kErrorSuccess) return code;
      // An existing value keeps its row, and with it its enumeration place.
      Statement upsert(db,
                       "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)"
                       " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type,"
                       " data = excluded.data");
      int step = upsert.Bind(1, row)
                     .Bind(2, name)
                     .Bind(3, static_cast<int64_t>(type))
                     .BindBlob(4, data, size)
                     .Step();
      return step == SQLITE_DONE ? kErrorSuccess : MapSqlite(step);
    });
  });
}

long DeleteRegValue(KeyHandle key, const std::string& name) {
  Store& store = Store::Get();
  return store.Run([&](sqlite3* db) {
    return InWriteTransaction(db, [&] {
      int64_t row = 0;
      long code = store.KeyRow(db, key, &row);
      if (code != kErrorSuccess) return code;
      Statement remove(db, "DELETE FROM vals WHERE key = ? AND name = ?");
      int step = remove.Bind(1, row).Bind(2, name).Step();
      if (step != SQLITE_DONE) return MapSqlite(step);
      return sqlite3_changes(db) == 0 ? kErrorFileNotFound : kErrorSuccess;
    });
  });
}

long DeleteRegKey(KeyHandle parent, const std::string& subKey) {
  std::vector<std::string> levels;
  long rc = SplitPath(subKey, &levels);
  if (rc != kErrorSuccess) return rc;
  Store& store = Store::Get();
  return store.Run([&](sqlite3* db) {
    return InWriteTransaction(db, [&] {
      int64_t row = 0;
      long code = ResolveKey(store, db, parent, levels, &row);
      if (code != kErrorSuccess) return code;
      if (IsRootRow(row)) return kErrorAccessDenied;
      uint32_t children = 0;
      if ((code = Count(db, "SELECT count(*) FROM keys WHERE parent = ?", row, &children)) !=
          kErrorSuccess)
        return code;
      if (children != 0) return kErrorKeyHasChildren;
      Statement values(db, "DELETE FROM vals WHERE key = ?");
      int step = values.Bind(1, row).Step();
      if (step != SQLITE_DONE) return MapSqlite(step);
      Statement keyRow(db, "DELETE FROM keys WHERE id = ?");
      step = keyRow.Bind(1, row).Step();
      return step == SQLITE_DONE ? kErrorSuccess : MapSqlite(step);
    });
  });
}

long QueryRegKeyInfo(KeyHandle key, uint32_t* subKeyCount, uint32_t* valueCount) {
  Store& store = Store::Get();
  return store.Run([&](sqlite3* db) {
    int64_t row = 0;
    long code = store.KeyRow(db, key, &row);
    uint32_t count = 0;
    if (code == kErrorSuccess && subKeyCount) {
      code = Count(db, "SELECT count(*) FROM keys WHERE parent = ?", row, &count);
      *subKeyCount = count;
    }
    if (code == kErrorSuccess && valueCount) {
      code = Count(db, "SELECT count(*) FROM vals WHERE key = ?", row, &count);
      *valueCount = count;
    }
    return code;
  });
}

long EnumRegKey(KeyHandle key, uint32_t index, std::string* name) {
  if (!name) return kErrorInvalidParameter;
  Store& store = Store::Get();
  return store.Run([&](sqlite3* db) {
    int64_t row = 0;
    long code = store.KeyRow(db, key, &row);
    if (code != kErrorSuccess) return code;
    Statement query(db, "SELECT name FROM keys WHERE parent = ? ORDER BY name LIMIT 1 OFFSET ?");
    int rc = query.Bind(1, row).Bind(2, static_cast<int64_t>(index)).Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrorNoMoreItems : MapSqlite(rc);
    *name = query.Text(0);
    return kErrorSuccess;
  });
}

long EnumRegValue(KeyHandle key, uint32_t index, std::string* name, uint32_t* type,
                  std::vector<uint8_t>* data) {
  if (!name) return kErrorInvalidParameter;
  Store& store = Store::Get();
  return store.Run([&](sqlite3* db) {
    int64_t row = 0;
    long code = store.KeyRow(db, key, &row);
    if (code != kErrorSuccess) return code;
    Statement query(
        db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY seq LIMIT 1 OFFSET ?");
    int rc = query.Bind(1, row).Bind(2, static_cast<int64_t>(index)).Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrorNoMoreItems : MapSqlite(rc);
    *name = query.Text(0);
    if (type) *type = static_cast<uint32_t>(query.Int(1));
    if (data) *data = query.Blob(2);
    return kErrorSuccess;
  });
}

long CheckStore(std::string* report) {
  return Store::Get().Run([&](sqlite3* db) {
    Statement check(db, "PRAGMA integrity_check");
    std::string findings;
    int rc;
    while ((rc = check.Step()) == SQLITE_ROW) {
      if (!findings.empty()) findings += '\n';
      findings += check.Text(0);
    }
    if (rc != SQLITE_DONE) {
      if (report) *report = sqlite3_errmsg(db);
      return MapSqlite(rc);
    }
    if (report) *report = findings;
    return findings == "ok" ? kErrorSuccess : kErrorBadDb;
  });
}

}  // namespace platform::registry
