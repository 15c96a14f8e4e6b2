// The settings database "zorvane.db" in the program folder: tables `settings` and `user` of
// (name, value, tm, ver). Reads and deletes run on the caller's thread; writes are queued on the
// database-write pool. Every statement runs under AppContext's pDbLock.
#pragma once
#include <mutex>

#include "foundation/string_pair_list.h"
#include "platform/text/dui_string.h"

constexpr const char16_t* kSettingsTable = u"settings";
constexpr const char16_t* kUserTable = u"user";

// Creates pDbLock and pDbPool and opens the database, creating the file (readable by its user
// only) and both tables when missing.
void OpenSettingsDb();
// Shutdown: destroys the write pool after the queued writes are done, deletes the lock, closes
// the database.
void CloseSettingsDb();
// Creates the table when missing and re-creates it when its rows are not of version 2. Only the
// two table names above are accepted.
void CreateDbTable(const char* table);

// Insert-or-replace, done later on the write pool; writes of one name take effect in call order.
void SetDbValue(const CDuiString& table, const CDuiString& name, const CDuiString& value);
// "" when there is no such row or the database is not open.
CDuiString GetDbValue(const CDuiString& table, const CDuiString& name);
// Appends (name, value) per row, the newest first.
void GetDbRows(const CDuiString& table, StringPairList& rows);
void DeleteDbValue(const CDuiString& table, const CDuiString& name);

std::recursive_mutex* CreateDbLock();
void LockDb();
void UnlockDb();
bool TryLockDb(std::recursive_mutex* lock);
void DeleteDbLock();
