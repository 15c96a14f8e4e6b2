// The service peer over loopback: its start page names the devices it was given, and its account
// and statistics interface takes only requests signed the way the client signs them (MakeSign).
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "foundation/encoding.h"
#include "foundation/request_sign.h"
#include "platform/text/codepage.h"
#include "tests/ready_line_process.h"

namespace {

// The peer gets kSalt through --login-salt, and Signed gets it as the salt for sign-in and code
// requests, so both sides sign with the same salt. kAppKey plays the same part for the statistics
// requests, through --appkey.
constexpr const char* kSalt = "zv-test-salt-21-chars";
constexpr const char* kAppKey = "0123456789abcdef0123456789abcdef";

// libcurl's write callback appends each chunk of the body to the std::string given as
// CURLOPT_WRITEDATA. It returns size * n, the full byte count, because any other return value
// makes curl abort the transfer.
size_t Collect(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

class ServicePeer : public ::testing::Test {
 protected:
  // "--port 0" leaves the peer to choose a free port, which is read back from its ready line. The
  // `extra` arguments go after the defaults.
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {ZV_BIN_DIR "/service_peer", "--port", "0", "--stdin-control",
                                     "--login-salt", kSalt, "--appkey", kAppKey,
                                     "--device", "id=a1,name=" u8"设备甲" ",rtsp=5541,ctrl=5542,http=5543,orient=1"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string line, why;
    // Waits for the peer to print a line containing "service_peer ready" and keeps that line. If
    // it never appears, the test stops here and reports `why`.
    ASSERT_TRUE(peer.Start(argv, "service_peer ready", &line, &why)) << why;
    base = "http://127.0.0.1:" + line.substr(line.find("http=") + 5);
  }
  // GET of a path; the answer's body, its status in *status.
  std::string Get(const std::string& path, long* status = nullptr) {
    std::string body;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, (base + path).c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L);
    // Bypassing any proxy for every host keeps proxy settings in the environment from routing
    // these loopback requests elsewhere.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    long code = 0;
    // The status is read only when the transfer succeeds. A refused connection or a timeout leaves
    // it at 0, not an HTTP code.
    if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(c);
    if (status) *status = code;
    return body;
  }
  // A request signed as the client signs it; `signName` "" sends no signature, `tamper` changes
  // the signature.
  Json::Value Signed(const std::string& path, StringPairList params, const std::string& salt, const std::string& signName,
                     bool tamper = false) {
    // MakeSign takes the list by reference, and the query below is built from that same list after
    // the call. The query therefore carries the parameters in whatever order MakeSign leaves them.
    StringPairList sorted = params;
    CDuiString sign = MakeSign(sorted, CDuiString(codepage::Utf8ToUtf16(salt)), u"#");
    std::string query;
    for (const auto& [name, value] : sorted)
      query += (query.empty() ? "" : "&") + codepage::Utf16ToUtf8(name.str()) + "=" +
               UrlEncode(codepage::Utf16ToUtf8(value.str()));
    std::string s = codepage::Utf16ToUtf8(sign.str());
    // The first character switches between 'a' and 'b', so the sent signature differs from the
    // computed one whatever that character was.
    if (tamper) s[0] = s[0] == 'a' ? 'b' : 'a';
    if (!signName.empty()) query += "&" + signName + "=" + s;
    Json::Value v;
    // If the body does not parse, v stays null and v["code"].asString() gives "". The expectation
    // then fails instead of crashing.
    Json::Reader().parse(Get(path + "?" + query), v);
    return v;
  }
  Json::Value Login(const std::string& phone, const std::string& pwd, const std::string& vcode = "",
                    const std::string& vkey = "", bool tamper = false) {
    // spid and _ts have fixed values, and vcode and vkey are sent even when they are empty, so
    // they are part of every sign-in signature.
    return Signed("/and_api/tlogin.php",
                  {{u"phone", CDuiString(codepage::Utf8ToUtf16(phone))}, {u"pwd", CDuiString(codepage::Utf8ToUtf16(pwd))},
                   {u"vcode", CDuiString(codepage::Utf8ToUtf16(vcode))}, {u"spid", u"0"},
                   {u"vkey", CDuiString(codepage::Utf8ToUtf16(vkey))}, {u"_ts", u"1700000000"}},
                  kSalt, "_sign", tamper);
  }

  zvtest::ReadyLineProcess peer;
  std::string base;
};

TEST_F(ServicePeer, TheStartPageOffersEachDeviceWithARecordPointingAtTheDevicePeer) {
  Start();
  long status = 0;
  std::string page = Get("/", &status);
  EXPECT_EQ(status, 200);
  EXPECT_NE(page.find("app.startDevide"), std::string::npos);
  EXPECT_NE(page.find("app.devWindowArrange"), std::string::npos);
  // The record: the name percent-encoded, the RTSP address, controller port and token.
  EXPECT_NE(page.find("%E8%AE%BE%E5%A4%87%E7%94%B2"), std::string::npos);
  EXPECT_NE(page.find("rtsp://127.0.0.1:5541/desktop"), std::string::npos);
  EXPECT_NE(page.find(R"(\"port\":\"5542\")"), std::string::npos);
  EXPECT_NE(page.find(R"(\"orient\":1)"), std::string::npos);
  Get("/nothing", &status);
  EXPECT_EQ(status, 404);
}

TEST_F(ServicePeer, SignInNeedsTheRightSignatureAndAccount) {
  Start();
  struct Case {
    const char* what;
    std::string phone, pwd;
    bool tamper;
    const char* code;
  } cases[] = {
      {"signed, right account", "13800000000", "123456", false, "200"},
      {"wrong password", "13800000000", "654321", false, "401"},
      {"signature changed", "13800000000", "123456", true, "403"},
  };
  for (const Case& c : cases) {
    Json::Value v = Login(c.phone, c.pwd, "", "", c.tamper);
    // The code is compared as a string: 200 for success, 401 for a wrong password, 403 for a bad
    // signature.
    EXPECT_EQ(v["code"].asString(), c.code) << c.what;
  }
  Json::Value ok = Login("13800000000", "123456");
  // The peer is expected to make the token by putting "tk-" in front of the phone number.
  EXPECT_EQ(ok["data"]["token"].asString(), "tk-13800000000");
  EXPECT_FALSE(ok["data"]["id"].asString().empty());
  // Without a signature at all.
  Json::Value none = Signed("/and_api/tlogin.php", {{u"phone", u"13800000000"}, {u"pwd", u"123456"}}, kSalt, "");
  EXPECT_EQ(none["code"].asString(), "403");
}

TEST_F(ServicePeer, AVerificationCodeIsAskedForAndThenTaken) {
  // --vcode fixes the code the peer will accept, 4321, so the test can send it.
  Start({"--need-vcode", "--vcode", "4321"});
  EXPECT_EQ(Login("13800000000", "123456")["code"].asString(), "2011");
  Json::Value vc = Signed("/and_api/get_phone_vcode.php",
                          {{u"act", u"reg"}, {u"phone", u"13800000000"}, {u"_ts", u"1700000001"}}, kSalt, "_sign");
  ASSERT_EQ(vc["code"].asString(), "200");
  std::string vkey = vc["data"]["vkey"].asString();
  ASSERT_FALSE(vkey.empty());
  EXPECT_EQ(Login("13800000000", "123456", "9999", vkey)["code"].asString(), "2011");
  EXPECT_EQ(Login("13800000000", "123456", "4321", vkey)["code"].asString(), "200");
}

TEST_F(ServicePeer, UsageStatisticsAreSignedWithTheApplicationKey) {
  Start();
  StringPairList p = {{u"act", u"gen_stat"}, {u"cp_appkey", CDuiString(codepage::Utf8ToUtf16(kAppKey))},
                      {u"dev_id", u"00-11-22"}, {u"spid", u"0"}, {u"data", u"login"}};
  EXPECT_EQ(Signed("/UserStat.php", p, kAppKey, "sign")["code"].asString(), "200");
  // The parameters are the same, but a different key gives a different signature, which is
  // expected to be refused with 403.
  EXPECT_EQ(Signed("/UserStat.php", p, "another key", "sign")["code"].asString(), "403");
}

}  // namespace
