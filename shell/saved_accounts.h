// The accounts that signed in on this machine: their names in the settings database (table
// "user", newest first), their passwords in the desktop's secret store when the user asked to
// keep them and a store runs. Without a store no password is kept at all.
// UI thread (the store's calls block for at most secret_store::kSecretStoreWaitMs).
#pragma once
#include <vector>

#include "platform/text/dui_string.h"

std::vector<CDuiString> SavedAccountNames();
// The kept password of the account, empty when none.
CDuiString SavedPassword(const CDuiString& account);
// Makes the account the newest; keeps its password when keepPassword is set (and a store runs),
// else forgets any kept one. False when a password was to be kept and could not be.
bool SaveAccount(const CDuiString& account, const CDuiString& password, bool keepPassword);
void ForgetAccount(const CDuiString& account);
