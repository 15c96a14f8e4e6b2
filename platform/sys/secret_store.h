// The desktop's secret store (the Secret Service of GNOME Keyring, KWallet and the like, reached
// over the session's D-Bus through libsecret): one secret per account name of this program.
//
//   if (secret_store::Store("13800000000", password) == secret_store::Result::Ok) ...
//   std::string pw;  secret_store::Lookup("13800000000", &pw);
//   secret_store::Clear("13800000000");
//
// Without a session bus (session_bus.h), or without a service on it, every call says Unavailable
// and nothing is kept anywhere else; no bus is started. Each call waits at most
// kSecretStoreWaitMs (a store that wants to ask the user for a keyring password gets that long).
// Texts are UTF-8. Any thread; calls block.
#pragma once
#include <string>

namespace secret_store {

enum class Result { Ok, NotFound, Unavailable, Failed };

constexpr int kSecretStoreWaitMs = 10000;

Result Store(const std::string& account, const std::string& secret);
// NotFound when the store runs but keeps nothing for the account.
Result Lookup(const std::string& account, std::string* secret);
// Ok also when there was nothing to clear.
Result Clear(const std::string& account);

}  // namespace secret_store
