/*
 * Keeps account names as keys of the user table with empty values, and passwords in the secret
 * store under the account name in UTF-8. SaveAccount writes the name, then stores or clears the
 * secret. SavedPassword tries the store first and falls back to a base64 value still in the table.
 * ForgetAccount removes both.
 */
#include "shell/saved_accounts.h"

#include "foundation/encoding.h"
#include "foundation/settings_db.h"
#include "foundation/string_pair_list.h"
#include "foundation/write_log.h"
#include "platform/sys/secret_store.h"
#include "platform/text/codepage.h"

namespace {

std::string Utf8(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }

}  // namespace

std::vector<CDuiString> SavedAccountNames() {
  StringPairList rows;
  GetDbRows(kUserTable, rows);
  std::vector<CDuiString> names;
  for (const StringPair& row : rows) names.push_back(row.first);
  return names;
}

CDuiString SavedPassword(const CDuiString& account) {
  if (account.IsEmpty()) return CDuiString();
  std::string secret;
  if (secret_store::Lookup(Utf8(account), &secret) == secret_store::Result::Ok)
    return CDuiString(codepage::Utf8ToUtf16(secret));
  // A database of an earlier version may still hold the password itself (base64); it moves to
  // the store, or goes, at the account's next sign-in.
  CDuiString legacy = GetDbValue(kUserTable, account);
  // Any store result other than Ok, including a missing entry, leads to this fallback.
  return legacy.IsEmpty() ? CDuiString() : Base64Decode(legacy);
}

bool SaveAccount(const CDuiString& account, const CDuiString& password, bool keepPassword) {
  if (account.IsEmpty()) return false;
  // Writing an empty value overwrites any base64 password left in the table, so after a save only
  // the store can hold the password.
  SetDbValue(kUserTable, account, CDuiString());
  // An empty password, or keepPassword being false, clears the store entry and counts as success.
  if (!keepPassword || password.IsEmpty()) {
    secret_store::Clear(Utf8(account));
    return true;
  }
  secret_store::Result r = secret_store::Store(Utf8(account), Utf8(password));
  if (r == secret_store::Result::Ok) return true;
  WriteLog(r == secret_store::Result::Unavailable ? "password not kept: no secret store runs"
                                                   : "password not kept: the secret store refused it");
  return false;
}

void ForgetAccount(const CDuiString& account) {
  if (account.IsEmpty()) return;
  DeleteDbValue(kUserTable, account);
  secret_store::Clear(Utf8(account));
}
