// The login window under Xvfb against a scripted account service on 127.0.0.1: saved accounts
// (names in the settings database, passwords in a real keyring on a private session bus: the
// test runs inside tests/with_secret_store.sh), the signed requests and every kind of answer,
// the code row and its countdown, deleting saved accounts, the account's presence object.
#include "shell/login_wnd.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_context.h"
#include "foundation/encoding.h"
#include "foundation/http_request.h"
#include "foundation/json_map.h"
#include "foundation/text_convert.h"
#include "foundation/md5_digest.h"
#include "foundation/settings_db.h"
#include "foundation/thread_pool.h"
#include "foundation/ui/wait_wnd.h"
#include "platform/proc/process.h"
#include "platform/sys/secret_store.h"
#include "platform/text/codepage.h"
#include "shell/account_request.h"
#include "shell/saved_accounts.h"
#include "tests/foundation/inet/loopback_http_server.h"
#include "tests/foundation/temp_dir.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/ready_line_process.h"

namespace {

// The signing salt of the tests' cfg.ini: 21 printable characters, as the service's is.
const char kSalt[] = "t3st-Salt_for#login!x";

// Converts between the UTF-8 strings the tests write and the window's string type, going through
// UTF-16 both ways, so typed text and read-back text can be compared as UTF-8 literals.
CDuiString W(const std::string& utf8) { return CDuiString(codepage::Utf8ToUtf16(utf8)); }
std::string U(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }

// Hashes the raw bytes exactly as given, with no conversion, and returns the hex digest; the tests
// rebuild each "_sign" with it from the decoded query values plus kSalt.
std::string Md5Hex(const std::string& bytes) {
  MD5Digest d;
  d.Compute(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  return d.HexDigest();
}

using Params = std::vector<std::pair<std::string, std::string>>;

// The query of a request target as (name, decoded value) in the order sent.
Params QueryOf(const std::string& target) {
  // Only the part after the first '?' is read and split on '&'. A piece without '=' becomes a name
  // with an empty value, and only values are URL-decoded. For example "/p?a=1&b&c=%41" gives
  // (a,"1"), (b,""), (c,"A"). A target with no '?' gives an empty list. Order and duplicates are
  // kept because the tests check the order of parameters.
  Params out;
  size_t q = target.find('?');
  if (q == std::string::npos) return out;
  for (const std::string& pair : SplitString(target.substr(q + 1), "&")) {
    size_t eq = pair.find('=');
    if (eq == std::string::npos) out.emplace_back(pair, "");
    else out.emplace_back(pair.substr(0, eq), UrlDecode(pair.substr(eq + 1)));
  }
  return out;
}

// Keeps duplicates and order, so comparing with an expected vector checks both which names were
// sent and their sequence.
std::vector<std::string> NamesOf(const Params& p) {
  std::vector<std::string> names;
  for (auto& kv : p) names.push_back(kv.first);
  return names;
}

// Returns the first match. "(none)" marks a name that is absent, so a parameter sent with an empty
// value (vcode, vkey) still compares equal to "".
std::string ValueOf(const Params& p, const std::string& name) {
  for (auto& kv : p)
    if (kv.first == name) return kv.second;
  return "(none)";
}

// The signature the service computes: every value but "_sign" that is neither empty nor "0",
// in the order received, each followed by "#", then the salt.
std::string ServiceSignature(const Params& p) {
  // Example: _ts=100, phone=138, spid=0, vcode="", vkey="", _sign=... gives "100#138#" followed by
  // kSalt. So spid and blank code fields never enter the text, and a test that compares against
  // this proves the window skips them in the same way.
  std::string text;
  for (auto& kv : p)
    if (kv.first != "_sign" && !kv.second.empty() && kv.second != "0") text += kv.second + "#";
  return Md5Hex(text + kSalt);
}

// The account service: answers each path with the body the test set, records every request.
class AccountService {
 public:
  // The handler runs on the server's thread, so replies_ is read under m_. It uses the first
  // registered path, in the map's sorted order, that is a prefix of the target, and answers 404
  // with an empty body when none matches.
  AccountService()
      : server_([this](const zvtest::HttpExchange& e) {
          std::string target = e.Target();
          std::lock_guard<std::mutex> g(m_);
          for (auto& [path, reply] : replies_)
            if (target.rfind(path, 0) == 0) return reply;
          zvtest::Reply none;
          none.bytes = zvtest::Answer(404, "");
          return none;
        }) {}
  // Replaces any earlier reply for the path. With waitForRelease the server holds the 200 answer
  // until Release(), so a test can act while the request is in flight, for example change fields
  // or check a disabled button. Replies are set before Open because an automatic sign-in can send
  // its request at once.
  void Answer(const std::string& path, const std::string& json, bool waitForRelease = false) {
    std::lock_guard<std::mutex> g(m_);
    zvtest::Reply r;
    if (waitForRelease) {
      r.waitForRelease = true;
      r.afterRelease = zvtest::Answer(200, json);
    } else {
      r.bytes = zvtest::Answer(200, json);
    }
    replies_[path] = r;
  }
  // Reads the server's own record of every request received and keeps those whose target starts
  // with path. The tests poll it from pump loops to wait for a request.
  std::vector<std::string> Targets(const std::string& path) {
    std::vector<std::string> out;
    for (auto& e : server_.Requests())
      if (e.Target().rfind(path, 0) == 0) out.push_back(e.Target());
    return out;
  }
  void Release() { server_.Release(); }
  int Port() const { return server_.Port(); }

 private:
  std::mutex m_;
  std::map<std::string, zvtest::Reply> replies_;
  zvtest::LoopbackHttpServer server_;
};

// Both paths end in '?', so prefix matching against full targets cannot confuse one request with
// the other.
const std::string kLogin = "/and_api/tlogin.php?";
const std::string kCode = "/and_api/get_phone_vcode.php?";

// The main web window as the login window sees it.
struct FakeMainWindow : MainWindowLink {
  // Reports the flag only. OpenMainWindow sets it to true, so after a sign-in the login window
  // sees a main window.
  bool HasMainWindow() override { return exists; }
  // Counts calls and copies the account data when given. The presence object is moved into
  // presences so its named mutex stays held, and later NamedMutex::Exists checks can see it. The
  // tests choose the return value through openResult.
  bool OpenMainWindow(const CDuiString* data, std::unique_ptr<NamedMutex> presence) override {
    ++opens;
    withData = data != nullptr;
    if (data) accountData = *data;
    presences.push_back(std::move(presence));
    exists = true;
    return openResult;
  }
  void LoginClosed() override { ++closeNotices; }
  // The tests set exists and openResult before opening a window and read the rest afterwards.
  bool exists = false, openResult = true, withData = false;
  int opens = 0, closeNotices = 0;
  CDuiString accountData;
  std::vector<std::unique_ptr<NamedMutex>> presences;
};

// Records and closes every message box that a window owns, from a timer, so it also runs while
// a box's modal loop does.
class BoxWatcher {
 public:
  // A 20 ms timer on a private message window. Its ticks are still dispatched while a box runs its
  // own modal loop, so each box is recorded and closed and the test does not block inside it.
  explicit BoxWatcher(HWND owner) : owner_(owner) {
    wnd_ = CreateMessageWindow([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
      if (msg == WM_TIMER) Tick();
      return 0;
    });
    SetTimer(wnd_, 1, 20);
  }
  ~BoxWatcher() { DestroyWindow(wnd_); }
  // "title|message" of every box, oldest first.
  std::vector<std::string> boxes;

 private:
  // Only owned windows that have both a text_msg and a text_title control count as boxes. seen_
  // keeps a box from being recorded twice while its WM_CLOSE is still queued. A box that is not
  // yet visible is skipped and picked up on a later tick. Nothing happens once the owner is gone.
  void Tick() {
    if (!ui::IsNativeWindow(owner_)) return;
    for (HWND h : ui::GetOwnedWindows(owner_)) {
      CControlUI* text = uitest::Control(h, u"text_msg");
      CControlUI* title = uitest::Control(h, u"text_title");
      if (!text || !title || seen_.count(h) || !ui::IsWindowVisible(h)) continue;
      seen_.insert(h);
      boxes.push_back(U(title->GetText()) + "|" + U(text->GetText()));
      PostMessage(h, WM_CLOSE, 0, 0);
    }
  }
  // owner_ is the login window being watched; wnd_ carries the timer.
  HWND owner_, wnd_;
  std::set<HWND> seen_;
};

class LoginWndTest : public ::testing::Test {
 protected:
  // Runs once for the suite. The six-thread pool is created only if none exists and is then shared
  // by every test. The wait-window handlers are installed so HTTP requests made by the window can
  // show and close one.
  static void SetUpTestSuite() {
    if (!GetAppContext()->pRequestPool) GetAppContext()->pRequestPool = new CThreadPoolEx(6);
    SetHttpWaitWindowHandlers(CreateWaitWnd, CloseWaitWnd);
  }
  // g_AppDir is pointed at this test's fresh temp folder before cfg.ini is written and the
  // settings database is opened, so each test starts with an empty database and a config that
  // sends requests to service_.
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    uitest::UseTestSkin();
    saved_ = g_AppDir;
    g_AppDir = W(dir_.Path() + "/");
    WriteConfig("http://127.0.0.1:" + std::to_string(service_.Port()));
    OpenSettingsDb();
  }
  // Destroys a window the test left open, then pumps so its destroy messages run before the
  // database closes, and finally restores g_AppDir for the next test.
  void TearDown() override {
    if (login_ && ui::IsNativeWindow(hwnd_)) DestroyWindow(hwnd_);
    uitest::PumpFor(50);
    CloseSettingsDb();
    g_AppDir = saved_;
  }
  // Writes an ini with CRLF lines holding account_host and kSalt. An empty host gives
  // "account_host=", which one test uses on purpose.
  static void WriteConfigIn(const TempDir& folder, const std::string& host) {
    std::ofstream(folder.File("cfg.ini")) << "[info]\r\naccount_host=" << host << "\r\nlogin_salt=" << kSalt << "\r\n";
  }
  void WriteConfig(const std::string& host) { WriteConfigIn(dir_, host); }
  // Rows of the user table with their times, the first the newest.
  void SaveRows(const std::vector<std::string>& names) {
    // The tm seconds count down from 50 (first name :50, second :49, ...), so the first name given
    // is the newest. Names go into the SQL unquoted, and the tests pass digits only. The app's
    // database lock is held because the connection is the app's own. A failed ASSERT returns only
    // from this helper.
    AppContext* ctx = GetAppContext();
    std::lock_guard<std::recursive_mutex> lock(*ctx->pDbLock);
    for (size_t i = 0; i < names.size(); ++i) {
      std::string sql = "insert into user(name,value,tm) values('" + names[i] + "','','2020-01-01 00:00:" +
                        std::to_string(50 - i) + "')";
      ASSERT_EQ(sqlite3_exec(ctx->pDb, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
  }
  void SetSetting(const char16_t* key, const char16_t* value) {
    // Pumps until GetDbValue returns the new value, so a window opened next reads it.
    SetDbValue(kSettingsTable, key, value);
    ASSERT_TRUE(uitest::PumpUntil([&] { return GetDbValue(kSettingsTable, key) == value; }));
  }
  // The window kept open for its own sign-in (openMain false) or as a normal start does it.
  HWND Open(int firstInstance = 1, bool openMain = false) {
    // firstInstance and openMain go straight to CLoginWnd. With 0 the tests expect no automatic
    // sign-in, and with openMain true a normal start opens the main window. The window is shown
    // and pumped only if it was created. The handle is returned so callers can ASSERT on it.
    login_ = new CLoginWnd(firstInstance, LoginWndOptions{&main_, openMain});
    hwnd_ = login_->Create(0, u"登录", WS_VISIBLE, 0, 0, 0, kLoginWidth, kLoginHeight);
    if (ui::IsNativeWindow(hwnd_)) {
      login_->ShowWindow(true, true);
      uitest::PumpFor(50);
    }
    return hwnd_;
  }
  // Looks a control up by name in the login window. Type sets the text directly, with no key
  // events, so no edit notifications are relied on.
  CControlUI* C(const char16_t* name) { return uitest::Control(hwnd_, name); }
  void Type(const char16_t* edit, const std::string& text) { C(edit)->SetText(W(text)); }
  void Fill(const std::string& account, const std::string& password) {
    Type(u"edit_user", account);
    Type(u"edit_pass", password);
  }
  // The code row, as an answer "2011" shows it.
  void ShowCodeRow() {
    // Shows the code row directly instead of through a "2011" answer, so tests of the code button
    // need no sign-in first. The window is not resized here.
    login_->codeLayout->SetVisible(true);
    uitest::PumpFor(50);
  }
  // These helpers pump the UI loop while polling, so the window's callbacks and replies get to
  // run. Each returns false on timeout, and callers ASSERT on that.
  bool WaitBoxes(BoxWatcher& w, size_t n) { return uitest::PumpUntil([&] { return w.boxes.size() >= n; }); }
  bool WaitRequests(const std::string& path, size_t n) {
    return uitest::PumpUntil([&] { return service_.Targets(path).size() >= n; });
  }
  bool Gone() { return uitest::PumpUntil([&] { return !ui::IsNativeWindow(hwnd_); }); }
  // Another process of the program, with a folder of its own, that signs in to the account
  // through the service on port and stays signed in until it is stopped.
  static void StartSignedInElsewhere(zvtest::ReadyLineProcess& process, const TempDir& folder, int port,
                                     const std::string& account, const std::string& password) {
    // Runs this same test binary with --signed-in-child, which main sends to RunSignedInChild.
    // Because the child's config points at the same port, its sign-in request reaches this test's
    // server. Start returns once the child prints "signed-in", and why carries the reason when it
    // does not.
    WriteConfigIn(folder, "http://127.0.0.1:" + std::to_string(port));
    std::string line, why;
    ASSERT_TRUE(process.Start({GetModulePath(), "--signed-in-child", folder.Path(), account, password}, "signed-in",
                              &line, &why))
        << why;
  }

  // login_ and hwnd_ belong to the window of the current test, and TearDown destroys it if it is
  // still open.
  TempDir dir_;
  CDuiString saved_;
  AccountService service_;
  FakeMainWindow main_;
  CLoginWnd* login_ = nullptr;
  HWND hwnd_ = 0;
};

// ---- start ----------------------------------------------------------------------------------

TEST_F(LoginWndTest, NormalStartOpensTheMainWindowAndClosesWithoutEndingTheProgram) {
  // Auto sign-in is on, yet with openMain true the window should open the main window without
  // account data and then go away.
  SetSetting(u"key_auto_loadoption", u"1");
  ASSERT_TRUE(Open(1, true));
  EXPECT_TRUE(Gone());
  EXPECT_EQ(main_.opens, 1);
  EXPECT_FALSE(main_.withData) << "the start page as it is";
  ASSERT_EQ(main_.presences.size(), 1u);
  EXPECT_TRUE(main_.presences[0] != nullptr);
  EXPECT_TRUE(NamedMutex::Exists(StartPresenceName()));
  // Code 5 keeps the loop running: no quit message is waiting.
  int code = 0;
  // PumpOnce returns false once a quit message arrives. True here means closing the login window
  // did not end the loop.
  EXPECT_TRUE(ui::PumpOnce(20, &code));
}

TEST_F(LoginWndTest, SavedAccountsFillTheListNewestFirstWithTheNewestPassword) {
  // Rows 03, 02, 01 from newest to oldest, and only the newest has a password in the keyring.
  SaveRows({"13800000003", "13800000002", "13800000001"});
  ASSERT_EQ(secret_store::Store("13800000003", "newest-pw"), secret_store::Result::Ok);
  SetSetting(u"key_savepass", u"1");
  SetSetting(u"key_auto_loadoption", u"1");
  // Another instance runs (the launcher mutex was not ours): no automatic sign-in.
  ASSERT_TRUE(Open(0));
  auto* combo = dynamic_cast<CComboUI*>(C(u"cb_account"));
  ASSERT_TRUE(combo);
  ASSERT_EQ(combo->GetCount(), 3);
  const char* expected[] = {"13800000003", "13800000002", "13800000001"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(U(combo->GetItemAt(i)->FindControlByName(u"label_user")->GetText()), expected[i]);
  EXPECT_EQ(U(C(u"edit_user")->GetText()), "13800000003");
  EXPECT_EQ(U(C(u"edit_pass")->GetText()), "newest-pw");
  EXPECT_TRUE(dynamic_cast<CEditUI*>(C(u"edit_pass"))->IsPasswordMode());
  EXPECT_TRUE(dynamic_cast<COptionUI*>(C(u"savepwd_option"))->IsSelected());
  EXPECT_TRUE(dynamic_cast<COptionUI*>(C(u"auto_loadoption"))->IsSelected());
  EXPECT_FALSE(C(u"layout_yz")->IsVisible());
  EXPECT_TRUE(C(u"btn_forget")->IsVisible());
  EXPECT_EQ(U(C(u"btn_close")->GetToolTip()), "关闭");
  RECT wr;
  ui::GetWindowRect(hwnd_, &wr);
  EXPECT_EQ(RectWidth(wr), kLoginWidth);
  EXPECT_EQ(RectHeight(wr), kLoginHeight);
  uitest::Shot("login-saved-accounts");
  // 300 ms with no sign-in request shows that auto sign-in is held back when firstInstance is 0,
  // even with the option on.
  uitest::PumpFor(300);
  EXPECT_TRUE(service_.Targets(kLogin).empty());

  // Choosing a row shows its account and its kept password (none for this one).
  Type(u"edit_pass", "typed");
  // Selecting row 1 replaces the typed password with that account's saved one, which is empty
  // here.
  combo->SelectItem(1);
  EXPECT_EQ(U(C(u"edit_user")->GetText()), "13800000002");
  EXPECT_EQ(U(C(u"edit_pass")->GetText()), "");
  // The keyring is real and outlives the test, so each entry stored is cleared at the end.
  secret_store::Clear("13800000003");
}

TEST_F(LoginWndTest, FirstInstanceWithAutoSignInSignsInAtOnce) {
  SaveRows({"13800000004"});
  ASSERT_EQ(secret_store::Store("13800000004", "auto-pw"), secret_store::Result::Ok);
  SetSetting(u"key_auto_loadoption", u"1");
  // A 200 answer whose data is not an object, so the window sends the request and nothing follows;
  // the test only needs the request.
  service_.Answer(kLogin, R"({"code":"200","data":"none"})");  // an answer that does nothing
  ASSERT_TRUE(Open(1));
  ASSERT_TRUE(WaitRequests(kLogin, 1));
  Params p = QueryOf(service_.Targets(kLogin)[0]);
  EXPECT_EQ(ValueOf(p, "phone"), "13800000004");
  EXPECT_EQ(ValueOf(p, "pwd"), "auto-pw");
  secret_store::Clear("13800000004");
}

TEST_F(LoginWndTest, OptionsAreKeptAsSettings) {
  ASSERT_TRUE(Open());
  struct Case {
    const char16_t* option;
    const char16_t* key;
  } cases[] = {{u"savepwd_option", u"key_savepass"}, {u"auto_loadoption", u"key_auto_loadoption"}};
  // Each option is clicked on and then off, and the setting must read back "1" and then "0".
  for (const Case& c : cases) {
    ASSERT_TRUE(uitest::ClickControl(hwnd_, c.option));
    EXPECT_TRUE(uitest::PumpUntil([&] { return GetDbValue(kSettingsTable, c.key) == u"1"; })) << U(c.key);
    ASSERT_TRUE(uitest::ClickControl(hwnd_, c.option));
    EXPECT_TRUE(uitest::PumpUntil([&] { return GetDbValue(kSettingsTable, c.key) == u"0"; })) << U(c.key);
  }
}

// ---- sign-in request ------------------------------------------------------------------------

TEST_F(LoginWndTest, EmptyFieldsAreRefusedWithoutARequest) {
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  const struct {
    const char* account;
    const char* password;
    const char16_t* button;
    const char* box;
  } cases[] = {
      {"13800000005", "", u"btn_load", "登录错误提示|账号密码不能为空"},
      {"", "pw", u"btn_load", "登录错误提示|账号密码不能为空"},
      {"", "pw", u"btn_getyzm", "提示|账号不能为空"},
  };
  // The code row is shown so btn_getyzm can be clicked. Boxes pile up across cases, so the
  // expected count n grows by one each time.
  ShowCodeRow();
  size_t n = 0;
  for (const auto& c : cases) {
    Fill(c.account, c.password);
    ASSERT_TRUE(uitest::ClickControl(hwnd_, c.button));
    ASSERT_TRUE(WaitBoxes(boxes, ++n));
    EXPECT_EQ(boxes.boxes.back(), c.box);
  }
  // After all three refusals no request of either kind went out, and the code button stayed
  // enabled because the refusal came before the countdown.
  uitest::PumpFor(200);
  EXPECT_TRUE(service_.Targets(kLogin).empty());
  EXPECT_TRUE(service_.Targets(kCode).empty());
  EXPECT_TRUE(C(u"btn_getyzm")->IsEnabled());
}

TEST_F(LoginWndTest, SignInRequestIsSignedInNameOrder) {
  service_.Answer(kLogin, R"({"code":"500","msg":"x"})");
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  // Non-ASCII text, a space, '@' and '&' in the password. The '&' has to be escaped in the query
  // or QueryOf would split it.
  Fill("13800000006", "密码 p@ss&1");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitRequests(kLogin, 1));
  Params p = QueryOf(service_.Targets(kLogin)[0]);
  EXPECT_EQ(NamesOf(p), (std::vector<std::string>{"_ts", "phone", "pwd", "spid", "vcode", "vkey", "_sign"}));
  EXPECT_EQ(ValueOf(p, "phone"), "13800000006");
  EXPECT_EQ(ValueOf(p, "spid"), "0");
  EXPECT_EQ(ValueOf(p, "vcode"), "");
  EXPECT_EQ(ValueOf(p, "vkey"), "");
  // _ts is read as seconds and must be within 600 s of this machine's clock.
  long ts = atol(ValueOf(p, "_ts").c_str());
  EXPECT_LT(std::labs(ts - static_cast<long>(time(nullptr))), 600);
  // The time, the account and the password, each followed by "#", then the salt.
  std::string pwdCp936 = DuiStringToString(W("密码 p@ss&1"));
  EXPECT_EQ(ValueOf(p, "pwd"), pwdCp936);
  // spid "0" and the empty vcode and vkey drop out, leaving "_ts#phone#pwd#" plus the salt. The
  // next line checks the same value with the service's general rule.
  EXPECT_EQ(ValueOf(p, "_sign"), Md5Hex(ValueOf(p, "_ts") + "#13800000006#" + pwdCp936 + "#" + kSalt));
  EXPECT_EQ(ValueOf(p, "_sign"), ServiceSignature(p));
  // Waiting for the refusal box lets the watcher close it before TearDown.
  ASSERT_TRUE(WaitBoxes(boxes, 1));
}

TEST_F(LoginWndTest, EnterSignsIn) {
  service_.Answer(kLogin, R"({"code":"500","msg":"x"})");
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  Fill("13800000007", "pw");
  // A key-down that reaches the window itself is handled there.
  EXPECT_EQ(SendMessage(hwnd_, WM_KEYDOWN, VK_RETURN, 0), 0);
  ASSERT_TRUE(WaitRequests(kLogin, 1));
  ASSERT_TRUE(WaitBoxes(boxes, 1));
}

TEST_F(LoginWndTest, AnAccountSignedInByAnotherProcessIsRefused) {
  zvtest::ReadyLineProcess holder;
  std::string line, why;
  // msg_peer, another process, holds this account's presence mutex, so the refusal must come
  // before any request.
  ASSERT_TRUE(holder.Start({ZV_TESTS_DIR "/msg_peer", "mutex", AccountPresenceName(u"13800000008")}, "created",
                           &line, &why))
      << why;
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  Fill("13800000008", "pw");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitBoxes(boxes, 1));
  EXPECT_EQ(boxes.boxes[0], "提示|该账号已经登录");
  uitest::PumpFor(200);
  EXPECT_TRUE(service_.Targets(kLogin).empty());
}

TEST_F(LoginWndTest, AnAccountNamedWebCanSignInBesideTheStartPage) {
  bool existed = false;
  // The start page's presence is held here. An account literally named "Web" still gets its
  // request sent, and the box then shows the service's "x".
  auto startPage = NamedMutex::Create(StartPresenceName(), &existed);
  ASSERT_TRUE(startPage);
  service_.Answer(kLogin, R"({"code":"500","msg":"x"})");
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  Fill("Web", "pw");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitRequests(kLogin, 1));
  ASSERT_TRUE(WaitBoxes(boxes, 1));
  EXPECT_EQ(boxes.boxes[0], "提示|x");
}

// ---- sign-in answers ------------------------------------------------------------------------

TEST_F(LoginWndTest, RefusedAnswersShowTheirMessageAndKeepTheWindow) {
  const struct {
    const char* answer;
    const char* box;
    bool codeRow;
  } cases[] = {
      {R"({"code":"2011","msg":"need a code"})", "提示|请输入验证码", true},
      {"{\"code\":\"2011\\n\",\"msg\":\"m\"}", "提示|请输入验证码", true},
      {R"({"code":2011,"msg":"number"})", "提示|请输入验证码", true},
      {R"({"code":"401","msg":"密码错误"})", "提示|密码错误", false},
      {R"({"code":401,"msg":"number 401"})", "提示|number 401", false},
      {"not json at all", "提示|获取数据错误", false},
      {"", "提示|获取数据错误", false},
  };
  // Each case gets a fresh window and watcher. A code given as a string with "\n" or as a number
  // still counts as 2011. A numeric 401 shows its own msg. A body that is not JSON, or is empty,
  // shows the generic error.
  for (const auto& c : cases) {
    service_.Answer(kLogin, c.answer);
    ASSERT_TRUE(Open());
    BoxWatcher boxes(hwnd_);
    Fill("13800000010", "pw");
    ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
    ASSERT_TRUE(WaitBoxes(boxes, 1)) << c.answer;
    EXPECT_EQ(boxes.boxes[0], c.box) << c.answer;
    EXPECT_EQ(C(u"layout_yz")->IsVisible(), c.codeRow) << c.answer;
    RECT wr;
    ui::GetWindowRect(hwnd_, &wr);
    EXPECT_EQ(RectWidth(wr), kLoginWidth) << c.answer;
    // The window is taller only when the code row is shown; the width stays the same.
    EXPECT_EQ(RectHeight(wr), c.codeRow ? kLoginHeightWithCode : kLoginHeight) << c.answer;
    if (c.codeRow) uitest::Shot("login-code-row");
    EXPECT_EQ(main_.opens, 0);
    DestroyWindow(hwnd_);
  }
}

TEST_F(LoginWndTest, SuccessOpensTheMainWindowWithTheAccountAndMarksItSignedIn) {
  // Held until Release, so the fields can change while the request is in flight.
  service_.Answer(kLogin, R"({"code":200,"msg":"ok","data":{"id":"42","token":"tk","nick":"n"}})", true);
  ASSERT_TRUE(Open());
  Fill("13800000011", "right-pw");
  dynamic_cast<COptionUI*>(C(u"savepwd_option"))->Selected(true);
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitRequests(kLogin, 1));
  // The fields change while the answer is on its way: the answer is the sent account's.
  Fill("13800000099", "other");
  service_.Release();
  ASSERT_TRUE(Gone());
  EXPECT_EQ(main_.opens, 1);
  ASSERT_TRUE(main_.withData);
  JsonMap data;
  GetJsonMap(main_.accountData, data, true);
  EXPECT_EQ(U(data[u"id"]), "42");
  EXPECT_EQ(U(data[u"token"]), "tk");
  // The presence mutex is named after the account that was sent, not after what the fields held
  // when the answer came.
  EXPECT_TRUE(NamedMutex::Exists(AccountPresenceName(u"13800000011")));
  EXPECT_FALSE(NamedMutex::Exists(AccountPresenceName(u"13800000099")));
  int code = 0;
  EXPECT_TRUE(ui::PumpOnce(20, &code)) << "a sign-in keeps the program running";

  // The saved account can appear after the window is gone, so this pumps until it does. The
  // password goes to the keyring and the database value stays empty. ForgetAccount clears both for
  // later tests.
  ASSERT_TRUE(uitest::PumpUntil([] { return SavedAccountNames().size() == 1; }));
  EXPECT_EQ(U(SavedAccountNames()[0]), "13800000011");
  EXPECT_EQ(U(GetDbValue(kUserTable, u"13800000011")), "") << "the database keeps no password";
  EXPECT_EQ(U(SavedPassword(u"13800000011")), "right-pw");
  ForgetAccount(u"13800000011");
}

TEST_F(LoginWndTest, SuccessWithoutDataObjectDoesNothingMore) {
  service_.Answer(kLogin, R"({"code":"200","data":"nothing"})");
  ASSERT_TRUE(Open());
  Fill("13800000012", "pw");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitRequests(kLogin, 1));
  uitest::PumpFor(500);
  EXPECT_TRUE(ui::IsNativeWindow(hwnd_));
  EXPECT_EQ(main_.opens, 0);
}

TEST_F(LoginWndTest, RememberPasswordKeepsOrForgetsItAndNeedsAStore) {
  const std::string account = "13800000013";
  ASSERT_EQ(secret_store::Store(account, "old-pw"), secret_store::Result::Ok);
  const struct {
    bool remember;
    bool store;
    const char* kept;
  } cases[] = {{true, true, "new-pw"}, {false, true, ""}, {true, false, ""}};
  for (const auto& c : cases) {
    // Unsetting DBUS_SESSION_BUS_ADDRESS cuts the window off from the keyring. It is restored
    // before SavedPassword so the check itself can reach the store.
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string savedBus = bus ? bus : "";
    if (!c.store) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    service_.Answer(kLogin, R"({"code":"200","data":{"id":"1","token":"t","nick":"n"}})");
    // Dropping the previous presence releases this account's mutex. Otherwise the next sign-in of
    // the same account would be refused as already signed in.
    main_.presences.clear();
    ASSERT_TRUE(Open());
    Fill(account, "new-pw");
    dynamic_cast<COptionUI*>(C(u"savepwd_option"))->Selected(c.remember);
    ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
    ASSERT_TRUE(Gone());
    if (!c.store) setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
    EXPECT_EQ(U(SavedPassword(W(account))), c.kept) << c.remember << c.store;
    EXPECT_EQ(U(GetDbValue(kUserTable, W(account))), "");
    if (c.remember && c.store) {
      EXPECT_EQ(secret_store::Clear(account), secret_store::Result::Ok);
    }
  }
  ForgetAccount(W(account));
}

// ---- verification code ----------------------------------------------------------------------

TEST_F(LoginWndTest, RefusedCodeRequestReenablesItsButtonAtOnce) {
  const struct {
    const char* answer;
    const char* box;
  } cases[] = {{R"({"code":"403","msg":"手机号错误"})", "提示|手机号错误"}, {"", "提示|发送失败"}};
  // The service records requests across iterations, so sent counts them all and the last target is
  // the one checked.
  size_t sent = 0;
  for (const auto& c : cases) {
    // Held until Release so the disabled button and its caption can be seen while the request is
    // in flight.
    service_.Answer(kCode, c.answer, true);
    ASSERT_TRUE(Open());
    BoxWatcher boxes(hwnd_);
    ShowCodeRow();
    Type(u"edit_user", "13800000014");
    ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_getyzm"));
    ASSERT_TRUE(WaitRequests(kCode, ++sent));
    EXPECT_FALSE(C(u"btn_getyzm")->IsEnabled());
    EXPECT_EQ(U(C(u"btn_getyzm")->GetText()), "开始倒计时");
    service_.Release();
    ASSERT_TRUE(WaitBoxes(boxes, 1));
    EXPECT_EQ(boxes.boxes[0], c.box);
    // After a refusal the button comes back at once with the retry caption, with no countdown.
    EXPECT_TRUE(uitest::PumpUntil([&] { return C(u"btn_getyzm")->IsEnabled(); }));
    EXPECT_EQ(U(C(u"btn_getyzm")->GetText()), "重新获取验证码");
    Params p = QueryOf(service_.Targets(kCode).back());
    EXPECT_EQ(NamesOf(p), (std::vector<std::string>{"_ts", "act", "phone", "_sign"}));
    EXPECT_EQ(ValueOf(p, "act"), "reg");
    EXPECT_EQ(ValueOf(p, "_sign"), ServiceSignature(p));
    DestroyWindow(hwnd_);
    uitest::PumpFor(50);
  }
}

TEST_F(LoginWndTest, CodeKeyAndCodeGoWithTheNextSignInWhileTheCountdownRuns) {
  service_.Answer(kCode, R"({"code":200,"data":{"vkey":"K-123"}})");
  service_.Answer(kLogin, R"({"code":"401","msg":"x"})");
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  ShowCodeRow();
  Type(u"edit_user", "13800000015");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_getyzm"));
  // A successful code answer stores its vkey, leaves the countdown running and shows no box.
  ASSERT_TRUE(uitest::PumpUntil([&] { return login_->verifyKey == u"K-123"; }));
  EXPECT_FALSE(C(u"btn_getyzm")->IsEnabled()) << "the countdown goes on";
  EXPECT_TRUE(boxes.boxes.empty());

  Type(u"edit_pass", "pw");
  Type(u"edit_yzm", "6543");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitRequests(kLogin, 1));
  // The sign-in now carries the typed code and the stored key. Both are non-empty, so they enter
  // the signature.
  Params p = QueryOf(service_.Targets(kLogin)[0]);
  EXPECT_EQ(ValueOf(p, "vcode"), "6543");
  EXPECT_EQ(ValueOf(p, "vkey"), "K-123");
  EXPECT_EQ(ValueOf(p, "_sign"), ServiceSignature(p));
  ASSERT_TRUE(WaitBoxes(boxes, 1));
}

TEST_F(LoginWndTest, CountdownCaptionsRunFromThirtyAndEndWithTheButtonBack) {
  service_.Answer(kCode, R"({"code":"200","data":{"vkey":"k"}})");
  ASSERT_TRUE(Open());
  Type(u"edit_user", "13800000016");
  // Called directly and its timer killed at once, so every tick comes from the test and the
  // captions follow each other exactly.
  login_->RequestVerifyCode();
  KillTimer(hwnd_, kCountdownTimer);  // the ticks come from the test
  EXPECT_EQ(U(C(u"btn_getyzm")->GetText()), "开始倒计时");
  ASSERT_TRUE(uitest::PumpUntil([&] { return login_->verifyKey == u"k"; }));
  std::vector<std::string> captions;
  // Tick 1 shows 30, tick 2 shows 29, tick 29 shows 2, and tick 30 ends the countdown with the
  // retry caption and the button enabled.
  for (int i = 0; i < kCountdownSeconds; ++i) {
    SendMessage(hwnd_, WM_TIMER, kCountdownTimer, 0);
    captions.push_back(U(C(u"btn_getyzm")->GetText()));
    if (i < kCountdownSeconds - 1) {
      EXPECT_FALSE(C(u"btn_getyzm")->IsEnabled()) << i;
    }
  }
  EXPECT_EQ(captions[0], "倒计时(30)");
  EXPECT_EQ(captions[1], "倒计时(29)");
  EXPECT_EQ(captions[28], "倒计时(2)");
  EXPECT_EQ(captions[29], "重新获取验证码");
  EXPECT_TRUE(C(u"btn_getyzm")->IsEnabled());
}

// ---- saved accounts in the list ---------------------------------------------------------------

TEST_F(LoginWndTest, DeletingARowDeletesExactlyThatAccountOnce) {
  // Account 22 has a keyring password. The shown account is 21 with a typed password, and both
  // must be kept when another row is deleted.
  SaveRows({"13800000021", "13800000022", "13800000023"});
  ASSERT_EQ(secret_store::Store("13800000022", "pw22"), secret_store::Result::Ok);
  ASSERT_TRUE(Open());
  auto* combo = dynamic_cast<CComboUI*>(C(u"cb_account"));
  ASSERT_EQ(combo->GetCount(), 3);
  ASSERT_EQ(U(C(u"edit_user")->GetText()), "13800000021");
  Type(u"edit_pass", "typed");

  // Another account's row: through the open list, with a real click on its delete button.
  RECT cr = combo->GetPos();  // its arrow: the account's edit box lies over the rest
  // Clicking 12 px in from the right edge hits the arrow, because the account edit box covers the
  // rest of the combo.
  uitest::Click(hwnd_, POINT{cr.right - 12, (cr.top + cr.bottom) / 2});
  ASSERT_TRUE(uitest::PumpUntil([&] { return combo->GetDropWindow() != 0; }));
  uitest::Shot("login-account-list");
  HWND drop = combo->GetDropWindow();
  CControlUI* del = combo->GetItemAt(1)->FindControlByName(u"btn_del");
  uitest::PumpFor(100);
  RECT dr = del->GetPos();
  // del's position is in the drop window's coordinates, so the click is sent there. The 300 ms
  // pause afterwards gives a second delete time to show up.
  uitest::Click(drop, POINT{(dr.left + dr.right) / 2, (dr.top + dr.bottom) / 2});
  ASSERT_TRUE(uitest::PumpUntil([&] { return combo->GetCount() == 2; }));
  uitest::PumpFor(300);
  EXPECT_EQ(combo->GetCount(), 2) << "one click deletes one account";
  EXPECT_EQ(U(combo->GetItemAt(0)->FindControlByName(u"label_user")->GetText()), "13800000021");
  EXPECT_EQ(U(combo->GetItemAt(1)->FindControlByName(u"label_user")->GetText()), "13800000023");
  EXPECT_EQ(U(C(u"edit_user")->GetText()), "13800000021");
  EXPECT_EQ(U(C(u"edit_pass")->GetText()), "typed");
  std::string left;
  // Deleting the row also clears that account's keyring entry.
  EXPECT_EQ(secret_store::Lookup("13800000022", &left), secret_store::Result::NotFound);

  // The shown account's row empties both fields.
  combo->SetDropped(false);
  // A click notify built by hand on the shown account's delete button. Deleting the shown account
  // empties both fields.
  TNotifyUI click;
  click.sType = u"click";
  click.pSender = combo->GetItemAt(0)->FindControlByName(u"btn_del");
  login_->Notify(click);
  ASSERT_TRUE(uitest::PumpUntil([&] { return combo->GetCount() == 1; }));
  EXPECT_EQ(U(C(u"edit_user")->GetText()), "");
  EXPECT_EQ(U(C(u"edit_pass")->GetText()), "");
  std::vector<CDuiString> names = SavedAccountNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(U(names[0]), "13800000023");

  // A delete of a row that has gone since it was asked for deletes nothing else.
  PostMessage(hwnd_, WM_LOGIN_DELETE_ACCOUNT, 0, static_cast<LPARAM>(0x1234));
  uitest::PumpFor(100);
  EXPECT_EQ(combo->GetCount(), 1);
}

// ---- closing --------------------------------------------------------------------------------

TEST_F(LoginWndTest, CloseButtonEndsTheProgramAndTellsTheMainWindow) {
  // With a main window present, closing must notify it once, end the loop with code 0 and destroy
  // the login window.
  main_.exists = true;
  ASSERT_TRUE(Open());
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_close"));
  int code = -1;
  bool quit = false;
  // Pumps for up to 15 s until PumpOnce reports the quit message.
  for (uint64_t end = MonotonicMs() + 15000; !quit && MonotonicMs() < end;) quit = !ui::PumpOnce(5, &code);
  EXPECT_TRUE(quit);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(ui::IsNativeWindow(hwnd_));
  EXPECT_EQ(main_.closeNotices, 1);
}

TEST_F(LoginWndTest, MissingHostGivesAClearErrorAndNothingHangs) {
  // An empty account_host gives an empty service URL (see UrlKeepsTheConfiguredScheme), and the
  // window reports the generic error instead of waiting.
  WriteConfig("");
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  Fill("13800000030", "pw");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitBoxes(boxes, 1));
  EXPECT_EQ(boxes.boxes[0], "提示|获取数据错误");
}

TEST_F(LoginWndTest, TwoProcessesSigningInOneAccountTheSecondIsRefused) {
  service_.Answer(kLogin, R"({"code":"200","data":{"id":"7","token":"t","nick":"n"}})");
  TempDir otherFolder;
  zvtest::ReadyLineProcess first;
  // The child signs the account in through service_. WaitRequests confirms its request arrived
  // before this window tries.
  ASSERT_NO_FATAL_FAILURE(StartSignedInElsewhere(first, otherFolder, service_.Port(), "13800000040", "pw"));
  ASSERT_TRUE(WaitRequests(kLogin, 1));

  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  Fill("13800000040", "pw");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitBoxes(boxes, 1));
  EXPECT_EQ(boxes.boxes[0], "提示|该账号已经登录");
  EXPECT_EQ(service_.Targets(kLogin).size(), 1u) << "the second sends nothing";

  // Once the first process has ended, the account signs in here.
  first.Stop();
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(Gone());
  EXPECT_EQ(main_.opens, 1);
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

// ---- against the service peer ---------------------------------------------------------------

// The service peer on 127.0.0.1, its record of requests read back line by line.
class ServicePeer {
 public:
  // Port 0 lets the peer pick its port, which is read from "http=<port>" in its ready line. The
  // only account the peer knows is 13800000000 with password 123456, and the salt matches cfg.ini.
  // extra is appended to change how the peer answers.
  bool Start(const std::string& folder, std::vector<std::string> extra, std::string* why) {
    record_ = folder + "/service-record.jsonl";
    std::vector<std::string> argv = {ZV_BIN_DIR "/service_peer", "--port", "0", "--account", "13800000000:123456",
                                     "--login-salt", kSalt, "--record", record_, "--stdin-control"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string line;
    if (!process_.Start(argv, "service_peer ready", &line, why)) return false;
    port_ = atoi(line.substr(line.find("http=") + 5).c_str());
    return port_ > 0;
  }
  int Port() const { return port_; }
  // The recorded requests to a path: the raw query as sent and the peer's signature check.
  std::vector<std::pair<std::string, std::string>> Requests(const std::string& path) {
    // Rereads the whole record file on each call. Lines that fail to parse or belong to another
    // path are skipped. Each entry pairs the raw url with the peer's "sign" verdict, which the
    // tests expect to be "ok".
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
      Json::Value v;
      std::string error;
      if (!ReadJson(line, v, &error) || v["path"].asString() != path) continue;
      out.emplace_back(v["url"].asString(), v["sign"].asString());
    }
    return out;
  }

 private:
  zvtest::ReadyLineProcess process_;
  std::string record_;
  int port_ = 0;
};

class LoginWithServicePeer : public LoginWndTest {
 protected:
  // Rewrites cfg.ini to the peer's port, replacing SetUp's config that pointed at service_, so
  // StartPeer must come before Open.
  void StartPeer(std::vector<std::string> extra = {}) {
    std::string why;
    ASSERT_TRUE(peer_.Start(dir_.Path(), std::move(extra), &why)) << why;
    WriteConfig("http://127.0.0.1:" + std::to_string(peer_.Port()));
  }
  bool WaitPeer(const std::string& path, size_t n) {
    return uitest::PumpUntil([&] { return peer_.Requests(path).size() >= n; });
  }
  ServicePeer peer_;
};

// Without '?': the peer records the path apart from the query and Requests compares it exactly.
const std::string kPeerLoginPath = "/and_api/tlogin.php";
const std::string kPeerCodePath = "/and_api/get_phone_vcode.php";

TEST_F(LoginWithServicePeer, SignInCarriesItsParametersInOrderAndThePeerChecksTheSignature) {
  StartPeer();
  ASSERT_TRUE(Open());
  Fill("13800000000", "123456");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  // With the right password the peer signs in and the window closes. The token the peer returns
  // carries the account's name.
  ASSERT_TRUE(Gone());
  auto requests = peer_.Requests(kPeerLoginPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(NamesOf(QueryOf(requests[0].first)),
            (std::vector<std::string>{"_ts", "phone", "pwd", "spid", "vcode", "vkey", "_sign"}));
  EXPECT_EQ(requests[0].second, "ok") << "the peer's recomputed signature";
  EXPECT_EQ(main_.opens, 1);
  JsonMap data;
  GetJsonMap(main_.accountData, data, true);
  EXPECT_EQ(U(data[u"token"]), "tk-13800000000");
  EXPECT_TRUE(NamedMutex::Exists(AccountPresenceName(u"13800000000")));
}

TEST_F(LoginWithServicePeer, AskedForACodeTheWindowGrowsAndTheCodeSignsIn) {
  // --need-vcode makes the first sign-in answer ask for a code, and --vcode sets the code the peer
  // accepts.
  StartPeer({"--need-vcode", "--vcode", "246810"});
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  Fill("13800000000", "123456");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitBoxes(boxes, 1));
  EXPECT_EQ(boxes.boxes[0], "提示|请输入验证码");
  EXPECT_TRUE(C(u"layout_yz")->IsVisible());
  RECT wr;
  ui::GetWindowRect(hwnd_, &wr);
  EXPECT_EQ(RectWidth(wr), 435);
  EXPECT_EQ(RectHeight(wr), 380);
  uitest::PumpFor(100);
  uitest::Shot("login-peer-code-row");

  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_getyzm"));
  // The code request succeeded once a key is stored. The second sign-in, with the code, is the one
  // that opens the main window.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !login_->verifyKey.IsEmpty(); }));
  EXPECT_EQ(peer_.Requests(kPeerCodePath).back().second, "ok");
  Type(u"edit_yzm", "246810");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(Gone());
  auto requests = peer_.Requests(kPeerLoginPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].second, "ok");
  EXPECT_EQ(ValueOf(QueryOf(requests[1].first), "vcode"), "246810");
  EXPECT_EQ(main_.opens, 1);
}

TEST_F(LoginWithServicePeer, ARefusedCodeRequestGivesTheButtonBack) {
  StartPeer();
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  ShowCodeRow();
  // The peer refuses the code request for an unknown account, and the button must come back at
  // once.
  Type(u"edit_user", "13900000000");  // not an account of the service
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_getyzm"));
  ASSERT_TRUE(WaitBoxes(boxes, 1));
  EXPECT_EQ(boxes.boxes[0], "提示|账号不存在");
  EXPECT_TRUE(uitest::PumpUntil([&] { return C(u"btn_getyzm")->IsEnabled(); }));
  EXPECT_EQ(U(C(u"btn_getyzm")->GetText()), "重新获取验证码");
  EXPECT_EQ(peer_.Requests(kPeerCodePath).at(0).second, "ok");
}

TEST_F(LoginWithServicePeer, TheSecondProcessSigningInTheSameAccountIsRefused) {
  StartPeer();
  TempDir otherFolder;
  zvtest::ReadyLineProcess first;
  // The child and this window both use the peer. Only the child's sign-in reaches it, so exactly
  // one request is recorded.
  ASSERT_NO_FATAL_FAILURE(StartSignedInElsewhere(first, otherFolder, peer_.Port(), "13800000000", "123456"));
  ASSERT_TRUE(Open());
  BoxWatcher boxes(hwnd_);
  Fill("13800000000", "123456");
  ASSERT_TRUE(uitest::ClickControl(hwnd_, u"btn_load"));
  ASSERT_TRUE(WaitBoxes(boxes, 1));
  EXPECT_EQ(boxes.boxes[0], "提示|该账号已经登录");
  EXPECT_EQ(peer_.Requests(kPeerLoginPath).size(), 1u) << "only the first process asked";
}

// ---- the requests' parts without a window ---------------------------------------------------

TEST(AccountRequest, UrlKeepsTheConfiguredScheme) {
  // A plain TEST, so g_AppDir is set and restored here. EXPECTs let the loop run on after a
  // failure, so the restore still happens.
  TempDir dir;
  CDuiString saved = g_AppDir;
  g_AppDir = W(dir.Path() + "/");
  const struct {
    const char* host;
    const char* url;
  } cases[] = {{"https://api.example.test:8443/", "https://api.example.test:8443/and_api/tlogin.php?"},
               {"http://127.0.0.1:81", "http://127.0.0.1:81/and_api/tlogin.php?"},
               {"127.0.0.1:82", "http://127.0.0.1:82/and_api/tlogin.php?"},
               {"", ""}};
  for (const auto& c : cases) {
    std::ofstream(dir.File("cfg.ini")) << "[info]\r\naccount_host=" << c.host << "\r\n";
    EXPECT_EQ(U(AccountServiceUrl(kLoginPath)), c.url) << c.host;
  }
  g_AppDir = saved;
}

}  // namespace

// The other process of the two-process test: signs the account in through its own login window,
// says "signed-in" once it holds the account, and ends when its standard input closes.
int RunSignedInChild(const std::string& folder, const std::string& account, const std::string& password) {
  // Runs outside gtest in a process of its own with its own folder, database and two-thread pool.
  // The fields are set directly and Login is called with openMain false. Return 2 means no window
  // was created, and 3 means no sign-in within 30 s.
  uitest::UseTestSkin();
  g_AppDir = W(folder + "/");
  OpenSettingsDb();
  GetAppContext()->pRequestPool = new CThreadPoolEx(2);
  FakeMainWindow link;
  auto* login = new CLoginWnd(1, LoginWndOptions{&link, false});
  HWND hwnd = login->Create(0, u"登录", WS_VISIBLE, 0, 0, 0, kLoginWidth, kLoginHeight);
  if (!hwnd) return 2;
  login->userEdit->SetText(W(account));
  login->passwordEdit->SetText(W(password));
  login->Login();
  if (!uitest::PumpUntil([&] { return link.opens > 0; }, 30000)) return 3;
  printf("signed-in\n");
  // Flushed so the parent reading the pipe sees the line now.
  fflush(stdout);
  // Reads input until EOF, then _exit(0) ends the process even though the message loop is still
  // running. The presence held in link stays until then.
  std::thread([] {
    char c;
    while (read(0, &c, 1) > 0) {
    }
    _exit(0);
  }).detach();
  ui::RunMessageLoop();
  return 0;
}

int main(int argc, char** argv) {
  // Child mode is chosen only with exactly four arguments after the program name and the flag
  // first, and it is checked before gtest parses argv.
  if (argc == 5 && std::string(argv[1]) == "--signed-in-child") return RunSignedInChild(argv[2], argv[3], argv[4]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
