/*
 * Builds the account service's URL and its signed parameter lists. Host and salt are read from the
 * "info" section of cfg.ini in the program's folder on every call. Each list ends with "_sign",
 * which MakeSign computes from the pairs added before it, the salt and "#".
 */
#include "shell/account_request.h"

#include <string>

#include "foundation/ini_file.h"
#include "foundation/request_sign.h"
#include "foundation/app_context.h"

namespace {

CDuiString InfoSetting(const char16_t* key) {
  CIniFile ini(GetAppDir() + u"cfg.ini");
  CDuiString value;
  ini.GetString(u"info", key, value);
  return value;
}

// The digits are ASCII, so widening each char gives the same text, e.g. 1700000000 becomes
// u"1700000000".
CDuiString Seconds(time_t now) {
  std::string digits = std::to_string(static_cast<long>(now));
  return CDuiString(std::u16string(digits.begin(), digits.end()));
}

}  // namespace

CDuiString AccountServiceUrl(const char16_t* path) {
  CDuiString host = InfoSetting(u"account_host");
  while (!host.IsEmpty() && host.str().back() == u'/') host = host.Left(host.GetLength() - 1);
  if (host.IsEmpty()) return CDuiString();
  // A host with no scheme gets plain HTTP.
  if (host.Find(u"://") < 0) host = CDuiString(u"http://") + host;
  return host + path;
}

CDuiString LoginSalt() { return InfoSetting(u"login_salt"); }

StringPairList LoginParams(const CDuiString& account, const CDuiString& password, const CDuiString& code,
                           const CDuiString& key, time_t now, const CDuiString& salt) {
  StringPairList params;
  params.emplace_back(u"phone", account);
  params.emplace_back(u"pwd", password);
  params.emplace_back(u"vcode", code);
  params.emplace_back(u"spid", u"0");
  params.emplace_back(u"vkey", key);
  params.emplace_back(u"_ts", Seconds(now));
  // The signature is made before "_sign" is added, so it does not cover itself.
  CDuiString sign = MakeSign(params, salt, u"#");
  params.emplace_back(u"_sign", sign);
  return params;
}

StringPairList VerifyCodeParams(const CDuiString& account, time_t now, const CDuiString& salt) {
  StringPairList params;
  params.emplace_back(u"act", u"reg");
  params.emplace_back(u"phone", account);
  params.emplace_back(u"_ts", Seconds(now));
  CDuiString sign = MakeSign(params, salt, u"#");
  params.emplace_back(u"_sign", sign);
  return params;
}
