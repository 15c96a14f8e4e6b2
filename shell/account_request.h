// The signed requests of the service's account interface: sign-in and verification code.
//
//   StringPairList p = LoginParams(account, password, code, key, time(nullptr), LoginSalt());
//   HttpGetAsync(hwnd, HTTP_KIND_LOGIN, AccountServiceUrl(kLoginPath), p, true);
//
// The service's host and its signing salt are settings of cfg.ini, section "info":
// "account_host" (a URL such as "https://host:port", or a bare "host:port", which is plain HTTP)
// and "login_salt". The salt never reaches the log.
#pragma once
#include <ctime>

#include "foundation/string_pair_list.h"
#include "platform/text/dui_string.h"

constexpr const char16_t* kLoginPath = u"/and_api/tlogin.php?";
constexpr const char16_t* kVerifyCodePath = u"/and_api/get_phone_vcode.php?";

// The account host with the path, its scheme kept; empty when the host is not configured.
CDuiString AccountServiceUrl(const char16_t* path);
CDuiString LoginSalt();

// ("_ts", "phone", "pwd", "spid", "vcode", "vkey", "_sign"): the values that are neither empty
// nor "0", each followed by "#", then the salt, are signed.
StringPairList LoginParams(const CDuiString& account, const CDuiString& password, const CDuiString& code,
                           const CDuiString& key, time_t now, const CDuiString& salt);
// ("_ts", "act" = "reg", "phone", "_sign").
StringPairList VerifyCodeParams(const CDuiString& account, time_t now, const CDuiString& salt);
