/*
 * Serves the service's GET-only HTTP interface. Answer picks a handler by the URL path without its
 * query. Each signed endpoint parses the query, checks the signature with CheckSign and replies
 * with JSON carrying "code" and "msg". Whatever the outcome, Record then appends the request as
 * one JSON line. The mutex guards both the record file and the last verification key, which
 * VerifyCode sets and Login compares against. Lines are written only after OpenRecord has opened
 * the file; with no record path, Record does nothing.
 */
#include "peers/service/service_api.h"

#include <json/json.h>

#include <ctime>

#include "peers/service/sign_check.h"
#include "peers/service/start_page.h"
#include "platform/sys/tick.h"

namespace {

// Compact output, no indentation and UTF-8 emitted as is; the HTTP status stays at HttpAnswer's
// default.
HttpAnswer Json200(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  HttpAnswer a;
  a.contentType = "application/json; charset=utf-8";
  a.body = Json::writeString(b, v);
  return a;
}

// The application outcome travels in "code" as a string, for example "403" for a bad signature,
// inside an answer built by Json200; "data" is added only when it is not null.
HttpAnswer Reply(const std::string& code, const std::string& msg, const Json::Value& data = Json::Value()) {
  Json::Value v;
  v["code"] = code;
  v["msg"] = msg;
  if (!data.isNull()) v["data"] = data;
  return Json200(v);
}

// Cuts at the first '?'. With none, find gives npos and substr returns the whole URL.
std::string PathOf(const std::string& url) { return url.substr(0, url.find('?')); }

}  // namespace

bool ServiceApi::OpenRecord() {
  if (options_.recordPath.empty()) return true;
  record_ = fopen(options_.recordPath.c_str(), "a");
  return record_ != nullptr;
}

// sign is empty for paths that check no signature, so their lines carry no "sign" field; status is
// the HTTP status.
void ServiceApi::Record(const TextRequest& request, const std::string& sign, int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!record_) return;
  Json::Value v;
  v["kind"] = "http";
  v["t"] = static_cast<Json::UInt64>(MonotonicMs());
  v["method"] = request.method;
  v["path"] = PathOf(request.url);
  v["url"] = request.url;  // the parameters in the order sent
  // Keyed by name, so a name repeated in the query keeps only its last value here, while "url"
  // above still shows every occurrence.
  Json::Value params(Json::objectValue);
  for (const auto& [name, value] : ParseQuery(request.url)) params[name] = value;
  v["params"] = params;
  if (!sign.empty()) v["sign"] = sign;
  v["status"] = status;
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  fprintf(record_, "%s\n", Json::writeString(b, v).c_str());
  // Flushed after each line so a reader of the file sees each request while the peer runs.
  fflush(record_);
}

HttpAnswer ServiceApi::Answer(const TextRequest& request) {
  const std::string path = PathOf(request.url);
  std::string sign;
  HttpAnswer a;
  if (request.method != "GET") {
    a.status = 405;
    a.body = "GET only\n";
  } else if (path == "/" || path == "/index.html") {
    a.contentType = "text/html; charset=utf-8";
    a.body = StartPageHtml(options_);
  } else if (path == "/and_api/tlogin.php") {
    a = Login(request.url, &sign);
  } else if (path == "/and_api/get_phone_vcode.php") {
    a = VerifyCode(request.url, &sign);
  } else if (path == "/UserStat.php") {
    a = UserStat(request.url, &sign);
  } else {
    a.status = 404;
    a.body = "not found\n";
  }
  // Recorded after the handler runs so the status is known; sign stays empty for 405, 404 and the
  // start page.
  Record(request, sign, a.status);
  return a;
}

HttpAnswer ServiceApi::Login(const std::string& url, std::string* sign) {
  QueryParams p = ParseQuery(url);
  *sign = CheckSign(p, "_sign", options_.loginSalt);
  if (*sign != "ok") return Reply("403", "签名错误");
  if (QueryValue(p, "phone") != options_.account || QueryValue(p, "pwd") != options_.password)
    return Reply("401", "账号或密码错误");
  // The code check runs only after the signature and the credentials pass. An empty
  // lastVerifyKey_, meaning no VerifyCode call yet, makes it fail with "2011" whatever vkey says.
  if (options_.needVerifyCode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (QueryValue(p, "vcode") != options_.verifyCode || lastVerifyKey_.empty() ||
        QueryValue(p, "vkey") != lastVerifyKey_)
      return Reply("2011", "需要验证码");
  }
  Json::Value data;
  data["id"] = "10001";
  data["token"] = "tk-" + options_.account;
  data["nick"] = options_.nick;
  return Reply("200", "ok", data);
}

HttpAnswer ServiceApi::VerifyCode(const std::string& url, std::string* sign) {
  QueryParams p = ParseQuery(url);
  *sign = CheckSign(p, "_sign", options_.loginSalt);
  if (*sign != "ok") return Reply("403", "签名错误");
  if (QueryValue(p, "act") != "reg" || QueryValue(p, "phone") != options_.account) return Reply("404", "账号不存在");
  Json::Value data;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Built from the current Unix seconds, so two calls in the same second give the same key, and
    // each call replaces the key Login expects.
    lastVerifyKey_ = "vk" + std::to_string(time(nullptr));
    data["vkey"] = lastVerifyKey_;
  }
  return Reply("200", "ok", data);
}

HttpAnswer ServiceApi::UserStat(const std::string& url, std::string* sign) {
  QueryParams p = ParseQuery(url);
  *sign = CheckSign(p, "sign", options_.appKey);
  if (*sign != "ok") return Reply("403", "签名错误");
  if (QueryValue(p, "cp_appkey") != options_.appKey) return Reply("403", "appkey错误");
  return Reply("200", "ok");
}
