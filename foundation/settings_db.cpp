/*
 * Stores program settings in an SQLite file with two fixed tables, `settings` and `user`, each
 * keyed by a unique name. Reads, deletes and table setup run at once on the caller's thread under
 * AppContext's recursive pDbLock. SetDbValue instead queues a heap DbWriteRequest on a
 * three-worker pool, and DbWriteTask later stores it under the same lock, using a per-name
 * sequence map to drop writes that a later one has already replaced. OpenSettingsDb must run
 * first: it makes the lock and the pool, opens the file, then creates or rebuilds both tables.
 * CloseSettingsDb drains the pool, then deletes the lock and closes the handle.
 */
#include "foundation/settings_db.h"

// The database file is created readable by its user only before SQLite opens it; SQLite gives
// its journal the same mode.
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "foundation/app_context.h"
#include "foundation/text_convert.h"
#include "foundation/thread_pool.h"
#include "foundation/write_log.h"
#include "platform/sys/file_io.h"
#include "platform/text/codepage.h"

namespace {

// Each new row gets this in its `ver` column by default. CreateDbTable drops and rebuilds a table
// when any of its rows holds another value, so every row in it is lost.
constexpr int kTableVersion = 2;
constexpr int kDbWorkers = 3;
// SQLite keeps retrying a locked file for up to 10 s before a statement fails as busy.
constexpr int kBusyTimeoutMs = 10000;  // other processes of the program share the file

// SetDbValue allocates this with new. DbWriteTask takes ownership and deletes it after copying the
// fields out.
struct DbWriteRequest {
  CDuiString table;
  CDuiString name;
  CDuiString value;
  uint64_t sequence;
};

// Pre-incremented, so the first write gets 1. That is above the 0 each new g_lastWrite entry
// starts at, so the first write of a name is never dropped.
std::atomic<uint64_t> g_writeSequence{0};
// The sequence number of the last write done per (table, name), guarded by pDbLock: a write
// handed out in the same pass as a later one of the same name must not overwrite it.
std::map<std::pair<std::string, std::string>, uint64_t> g_lastWrite;

// The fixed table name for a caller's text; null for any other text.
const char* TableName(const CDuiString& table) {
  // Only these literals are pasted into SQL text. Names and values are always bound as parameters.
  if (table == kSettingsTable) return "settings";
  if (table == kUserTable) return "user";
  return nullptr;
}

// The same check for callers that pass narrow names; null is rejected.
bool IsTableName(const char* table) {
  return table && (std::strcmp(table, "settings") == 0 || std::strcmp(table, "user") == 0);
}

// Owns one prepared statement and finalizes it on destruction. When preparing fails it holds null,
// so ok() and Bind return false. Copying is deleted so one statement is never finalized twice.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  bool Bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `text` may go away before the statement is
    // stepped.
    return stmt_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                      SQLITE_TRANSIENT) == SQLITE_OK;
  }
  // An SQL NULL gives "". The length comes from sqlite3_column_bytes, so bytes after an embedded
  // NUL are kept.
  std::string Column(int index) const {
    const unsigned char* p = sqlite3_column_text(stmt_, index);
    if (!p) return std::string();
    return std::string(reinterpret_cast<const char*>(p),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// UNIQUE ON CONFLICT REPLACE on `name` turns every plain insert of an existing name into a
// replace. The new row then takes a fresh `tm`, which is what GetDbRows orders by.
std::string CreateStatement(const char* table) {
  return std::string("create table ") + table +
         "(name TEXT UNIQUE ON CONFLICT REPLACE,value TEXT,tm TIMESTAMP NOT NULL DEFAULT "
         "(datetime('now','localtime')),ver int default(" +
         std::to_string(kTableVersion) + "))";
}

void RunCreate(sqlite3* db, const char* table) {
  char* error = nullptr;
  // sqlite3_exec's own message is preferred when it gives one; freeing a null message does
  // nothing.
  if (sqlite3_exec(db, CreateStatement(table).c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    WriteLog("create table fail: %s", error ? error : sqlite3_errmsg(db));
  sqlite3_free(error);
}

int DbWriteTask(void* p) {
  DbWriteRequest* request = static_cast<DbWriteRequest*>(p);
  const char* table = TableName(request->table);
  std::string name = DuiStringToString(request->name);
  std::string value = DuiStringToString(request->value);
  uint64_t sequence = request->sequence;
  // The fields are copied and the request freed before any early return, so every path releases
  // it.
  delete request;

  AppContext* ctx = GetAppContext();
  if (!table || !ctx->pDbLock) return 0;
  std::lock_guard<std::recursive_mutex> lock(*ctx->pDbLock);
  if (!ctx->pDb) return 0;
  // A missing entry is created as 0. Example: writes 5 and 6 of one name run on two workers; if 6
  // is stored first, last becomes 6 and write 5 returns here.
  uint64_t& last = g_lastWrite[{table, name}];
  if (last > sequence) return 0;  // a later write of this name is already stored
  Statement stmt(ctx->pDb, std::string("insert into ") + table + "(name,value) values(?,?)");
  // The sequence is recorded only on SQLITE_DONE. After a failed write, an earlier-numbered write
  // of that name can still be stored.
  if (stmt.Bind(1, name) && stmt.Bind(2, value) && sqlite3_step(stmt.get()) == SQLITE_DONE)
    last = sequence;
  return 0;
}

}  // namespace

void OpenSettingsDb() {
  AppContext* ctx = GetAppContext();
  // The lock and the pool exist before the file is opened. A queued write that runs while pDb is
  // still null returns without storing anything.
  ctx->pDbLock = CreateDbLock();
  // Queued writes are settings the user made: the pool runs them before it ends.
  ctx->pDbPool = new CThreadPoolEx(kDbWorkers, /*drainOnDestroy=*/true);

  std::string path = codepage::Utf16ToUtf8((g_AppDir + u"zorvane.db").str());
  fileio::CreatePrivateFile(path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // sqlite3_open_v2 can hand back a handle even when it fails. Its message is logged, then the
  // handle is closed; closing null does nothing.
  if (rc != SQLITE_OK) {
    WriteLog("Cannot open db: %s", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  {
    // pDb is published under the lock, and sequences from an earlier open are forgotten so they
    // cannot block new writes.
    std::lock_guard<std::recursive_mutex> lock(*ctx->pDbLock);
    ctx->pDb = db;
    g_lastWrite.clear();
  }
  // These must follow the assignment of pDb, since CreateDbTable returns when pDb is null.
  CreateDbTable("settings");
  CreateDbTable("user");
}

void CloseSettingsDb() {
  AppContext* ctx = GetAppContext();
  CThreadPoolEx* pool = ctx->pDbPool;
  // Cleared before the delete so that SetDbValue calls made during shutdown return instead of
  // queueing.
  ctx->pDbPool = nullptr;
  delete pool;  // runs the writes still queued
  DeleteDbLock();
  if (ctx->pDb) {
    sqlite3_close(ctx->pDb);
    ctx->pDb = nullptr;
  }
  g_lastWrite.clear();
}

void CreateDbTable(const char* table) {
  AppContext* ctx = GetAppContext();
  if (!IsTableName(table) || !ctx->pDbLock) return;
  std::lock_guard<std::recursive_mutex> lock(*ctx->pDbLock);
  sqlite3* db = ctx->pDb;
  if (!db) return;
  bool exists = false, outdated = false;
  {
    // Preparing fails when the table is missing, which leaves exists false. Every row is checked,
    // so a table with no rows counts as current.
    Statement check(db, std::string("select ver from ") + table);
    if (check.ok()) {
      exists = true;
      int rc;
      while ((rc = sqlite3_step(check.get())) == SQLITE_ROW)
        if (std::atoi(check.Column(0).c_str()) != kTableVersion) outdated = true;
      // A step error counts as a missing table, so RunCreate is tried.
      if (rc != SQLITE_DONE) exists = false;
    }
  }
  if (!exists) {
    RunCreate(db, table);
  } else if (outdated) {
    WriteLog("update");
    char* error = nullptr;
    // Errors from the drop are discarded; RunCreate logs any failure of the create that follows.
    sqlite3_exec(db, (std::string("drop table if exists ") + table).c_str(), nullptr, nullptr,
                 &error);
    sqlite3_free(error);
    RunCreate(db, table);
  }
}

void SetDbValue(const CDuiString& table, const CDuiString& name, const CDuiString& value) {
  AppContext* ctx = GetAppContext();
  if (!ctx->pDbPool || !TableName(table)) return;
  // The sequence is taken on the caller's thread, fixing the order of calls even though the three
  // workers may run the tasks in any order. Nothing is queued when the pool is gone or the table
  // is unknown.
  ctx->pDbPool->AddTask(DbWriteTask,
                        new DbWriteRequest{table, name, value, ++g_writeSequence});
}

CDuiString GetDbValue(const CDuiString& table, const CDuiString& name) {
  AppContext* ctx = GetAppContext();
  const char* t = TableName(table);
  // An unknown table, a missing lock or handle, and a missing row all give "". A stored empty
  // value gives "" as well.
  if (!t || !ctx->pDbLock) return CDuiString();
  std::lock_guard<std::recursive_mutex> lock(*ctx->pDbLock);
  if (!ctx->pDb) return CDuiString();
  Statement stmt(ctx->pDb, std::string("select value from ") + t + " where name=?");
  if (!stmt.Bind(1, DuiStringToString(name)) || sqlite3_step(stmt.get()) != SQLITE_ROW)
    return CDuiString();
  return StringToDuiString(stmt.Column(0));
}

void GetDbRows(const CDuiString& table, StringPairList& rows) {
  AppContext* ctx = GetAppContext();
  const char* t = TableName(table);
  if (!t || !ctx->pDbLock) return;
  std::lock_guard<std::recursive_mutex> lock(*ctx->pDbLock);
  if (!ctx->pDb) return;
  // `tm` has one-second resolution, so rows written within the same second have no fixed order
  // among them.
  Statement stmt(ctx->pDb, std::string("select name,value from ") + t + " order by tm desc");
  if (!stmt.ok()) return;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW)
    rows.emplace_back(StringToDuiString(stmt.Column(0)), StringToDuiString(stmt.Column(1)));
}

void DeleteDbValue(const CDuiString& table, const CDuiString& name) {
  AppContext* ctx = GetAppContext();
  const char* t = TableName(table);
  if (!t || !ctx->pDbLock) return;
  std::lock_guard<std::recursive_mutex> lock(*ctx->pDbLock);
  if (!ctx->pDb) return;
  Statement stmt(ctx->pDb, std::string("delete from ") + t + " where name=?");
  // Deleting an absent name changes nothing, and the step result is ignored. A write of the same
  // name still queued on the pool inserts the row again when it runs.
  if (stmt.Bind(1, DuiStringToString(name))) sqlite3_step(stmt.get());
}

// The caller owns the result; OpenSettingsDb stores it in pDbLock.
std::recursive_mutex* CreateDbLock() { return new std::recursive_mutex(); }

void LockDb() {
  // The mutex is recursive, so a thread holding LockDb can still call GetDbValue and the other
  // functions here. LockDb and UnlockDb do nothing while there is no lock, and each unlock must
  // match a lock on the same thread.
  if (std::recursive_mutex* lock = GetAppContext()->pDbLock) lock->lock();
}

void UnlockDb() {
  if (std::recursive_mutex* lock = GetAppContext()->pDbLock) lock->unlock();
}

// Works on the given pointer rather than pDbLock; null gives false.
bool TryLockDb(std::recursive_mutex* lock) { return lock && lock->try_lock(); }

void DeleteDbLock() {
  AppContext* ctx = GetAppContext();
  std::recursive_mutex* lock = ctx->pDbLock;
  // Cleared before the delete, so functions that check pDbLock afterwards return early.
  ctx->pDbLock = nullptr;
  delete lock;
}
