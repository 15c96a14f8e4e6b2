// The settings database in a fresh program folder: schema, version check, round trips, queued
// writes and shutdown.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/app_context.h"
#include "foundation/settings_db.h"
#include "foundation/thread_pool.h"
#include "foundation/write_log.h"
#include "platform/text/codepage.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The column list shared by both tables. sqlite_master keeps the CREATE text exactly as it was
// run, so the schema checks compare against this text. The ver default of 2 marks rows of the
// current layout.
const char kCreateSql[] =
    "(name TEXT UNIQUE ON CONFLICT REPLACE,value TEXT,tm TIMESTAMP NOT NULL DEFAULT "
    "(datetime('now','localtime')),ver int default(2))";

class SettingsDb : public ::testing::Test {
 protected:
  // g_AppDir needs the trailing '/' because the database and log paths are built under it. The log
  // is opened first so that the database's messages can be checked with Log().
  void SetUp() override {
    g_AppDir = CDuiString(codepage::Utf8ToUtf16(dir_.Path() + "/"));
    ASSERT_TRUE(OpenLogFile(dir_.File("log")));
  }
  void TearDown() override {
    // The database is closed before the log.
    CloseSettingsDb();
    CloseLogFile();
  }

  std::string DbPath() const { return dir_.File("zorvane.db"); }
  std::string Log() const {
    std::ifstream in(dir_.File("log/zorvane.log"), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // SetDbValue only queues writes on pDbPool, so reads must wait until the pool is idle. The wait
  // fails the test after 60 s.
  void WaitWrites() { ASSERT_TRUE(GetAppContext()->pDbPool->WaitIdle(60000)); }

  // Runs SQL on the file with a connection of its own.
  void Exec(const std::string& sql) {
    // Uses a separate connection so the test can set up or inspect the file without the code under
    // test.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // Returns the first column of the first row, or "" when opening, preparing or stepping fails or
  // the value is NULL.
  std::string Query(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open(DbPath().c_str(), &db) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        out.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                   static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }

  TempDir dir_;
};

TEST_F(SettingsDb, FreshFolderGetsPrivateFileAndBothTables) {
  OpenSettingsDb();
  AppContext* ctx = GetAppContext();
  ASSERT_NE(ctx->pDb, nullptr);
  ASSERT_NE(ctx->pDbLock, nullptr);
  ASSERT_NE(ctx->pDbPool, nullptr);
  fs::perms p = fs::status(DbPath()).permissions();
  // No group or other permission bits are set on the new file.
  EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  EXPECT_EQ(Query("select sql from sqlite_master where name='settings'"),
            std::string("CREATE TABLE settings") + kCreateSql);
  EXPECT_EQ(Query("select sql from sqlite_master where name='user'"),
            std::string("CREATE TABLE user") + kCreateSql);
}

TEST_F(SettingsDb, OldVersionTableIsRecreatedAndOthersKept) {
  // settings holds a row with ver 1 and user holds rows with the default ver 2. The test expects
  // only the old-version table to be recreated, which loses its row, while user keeps its data.
  Exec(std::string("create table settings") + kCreateSql +
       "; insert into settings(name,value,ver) values('a','1',1);"
       "create table user" + kCreateSql + "; insert into user(name,value) values('u','p');");
  OpenSettingsDb();
  EXPECT_NE(Log().find("update"), std::string::npos);
  EXPECT_EQ(GetDbValue(kSettingsTable, u"a"), CDuiString());
  EXPECT_EQ(GetDbValue(kUserTable, u"u"), CDuiString(u"p"));
  EXPECT_EQ(Query("select sql from sqlite_master where name='settings'"),
            std::string("CREATE TABLE settings") + kCreateSql);
}

TEST_F(SettingsDb, OldLayoutWithoutVersionIsUsedAsItIs) {
  // This table has no ver column. Creating it fails and is logged, and its existing rows are still
  // read.
  Exec("create table settings(name TEXT UNIQUE ON CONFLICT REPLACE,value TEXT,tm TIMESTAMP "
       "NOT NULL DEFAULT (datetime('now','localtime')));"
       "insert into settings(name,value) values('k','v')");
  OpenSettingsDb();
  EXPECT_NE(Log().find("create table fail: "), std::string::npos);
  EXPECT_EQ(GetDbValue(kSettingsTable, u"k"), CDuiString(u"v"));
}

TEST_F(SettingsDb, NamesAndValuesRoundTrip) {
  OpenSettingsDb();
  const struct {
    std::u16string name, value;
  } kRows[] = {
      {u"key_savepass", u"1"},
      {u"it's", u"o'clock \"quoted\" ''"},
      {u"'); drop table settings; --", u"x"},
      {u"中文", u"中文值"},
      {u"long", std::u16string(2000, u'长')},
      {u"empty", u""},
  };
  for (const auto& r : kRows) SetDbValue(kSettingsTable, CDuiString(r.name), CDuiString(r.value));
  WaitWrites();
  for (const auto& r : kRows)
    EXPECT_EQ(GetDbValue(kSettingsTable, CDuiString(r.name)).str(), r.value);
  // Stored as code page 936 bytes (the narrow literal here is code page 936).
  EXPECT_EQ(Query("select value from settings where name='中文'"), "中文值");
  EXPECT_EQ(GetDbValue(kSettingsTable, u"missing"), CDuiString());
  // The two tables are separate: a name written to settings is not found in user.
  EXPECT_EQ(GetDbValue(kUserTable, u"中文"), CDuiString());
}

TEST_F(SettingsDb, TablesOtherThanTheTwoAreRefused) {
  OpenSettingsDb();
  // Only the two known table names are accepted, and only as exact matches, so a trailing space or
  // an appended clause is refused.
  SetDbValue(u"sqlite_master", u"a", u"b");
  SetDbValue(u"settings where 1=1", u"a", u"b");
  WaitWrites();
  StringPairList rows;
  GetDbRows(u"sqlite_master", rows);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(GetDbValue(u"settings ", u"a"), CDuiString());
  // The count of 0 shows that none of the refused writes reached settings.
  EXPECT_EQ(Query("select count(*) from settings"), "0");
}

TEST_F(SettingsDb, RowsComeNewestFirstAndAreAppended) {
  OpenSettingsDb();
  StringPairList rows;
  GetDbRows(kUserTable, rows);
  EXPECT_TRUE(rows.empty());
  SetDbValue(kUserTable, u"alice", u"A");
  WaitWrites();
  // tm has a resolution of one second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  SetDbValue(kUserTable, u"bob", u"B");
  WaitWrites();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  SetDbValue(kUserTable, u"alice", u"A2");  // replaces and moves to the front
  WaitWrites();
  // GetDbRows appends to the list without clearing it, so the entry already there stays at index
  // 0.
  rows.emplace_back(u"kept", u"K");
  GetDbRows(kUserTable, rows);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], StringPair(u"kept", u"K"));
  // Rows are returned newest tm first. Rewriting alice gave it the newest tm.
  EXPECT_EQ(rows[1], StringPair(u"alice", u"A2"));
  EXPECT_EQ(rows[2], StringPair(u"bob", u"B"));
  DeleteDbValue(kUserTable, u"alice");
  // No WaitWrites comes before this check; the test expects the delete to be visible at once.
  EXPECT_EQ(GetDbValue(kUserTable, u"alice"), CDuiString());
  EXPECT_EQ(GetDbValue(kUserTable, u"bob"), CDuiString(u"B"));
}

TEST_F(SettingsDb, ManyQueuedWritesToOneNameEndWithTheLast) {
  OpenSettingsDb();
  for (int i = 0; i < 200; ++i) {
    std::string v = std::to_string(i);
    SetDbValue(kSettingsTable, u"key_setimg_qt", CDuiString(std::u16string(v.begin(), v.end())));
  }
  WaitWrites();
  // The 200 queued writes run in order, so the value left is the last one queued.
  EXPECT_EQ(GetDbValue(kSettingsTable, u"key_setimg_qt"), CDuiString(u"199"));
}

TEST_F(SettingsDb, WritesQueuedAtShutdownAreOnDiskAfterReopening) {
  OpenSettingsDb();
  for (int i = 0; i < 60; ++i) {
    std::string n = "n" + std::to_string(i);
    SetDbValue(kSettingsTable, CDuiString(std::u16string(n.begin(), n.end())), u"v");
  }
  SetDbValue(kSettingsTable, u"last", u"1");
  SetDbValue(kSettingsTable, u"last", u"2");
  // Closing writes out everything still queued, which the reopened database confirms, and then
  // clears all three context pointers.
  CloseSettingsDb();
  AppContext* ctx = GetAppContext();
  EXPECT_EQ(ctx->pDb, nullptr);
  EXPECT_EQ(ctx->pDbLock, nullptr);
  EXPECT_EQ(ctx->pDbPool, nullptr);
  // Closed: everything fails quietly.
  EXPECT_EQ(GetDbValue(kSettingsTable, u"last"), CDuiString());
  // Neither this write nor the delete below survives: after reopening, "last" is still "2" and no
  // "late" row exists.
  SetDbValue(kSettingsTable, u"late", u"x");
  DeleteDbValue(kSettingsTable, u"last");

  OpenSettingsDb();
  EXPECT_EQ(GetDbValue(kSettingsTable, u"last"), CDuiString(u"2"));
  StringPairList rows;
  GetDbRows(kSettingsTable, rows);
  // The 60 "n" names plus "last" make 61.
  EXPECT_EQ(rows.size(), 61u);
}

TEST_F(SettingsDb, AnUnopenableFileIsLoggedAndEveryOperationFailsQuietly) {
  // A folder at the database path makes the open fail. The test then reaches pDbPool without a
  // null check, so it expects the write pool to exist even when the database does not.
  fs::create_directory(DbPath());  // a folder where the file should be
  OpenSettingsDb();
  EXPECT_NE(Log().find("Cannot open db: "), std::string::npos);
  EXPECT_EQ(GetAppContext()->pDb, nullptr);
  SetDbValue(kSettingsTable, u"a", u"b");
  WaitWrites();
  EXPECT_EQ(GetDbValue(kSettingsTable, u"a"), CDuiString());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
