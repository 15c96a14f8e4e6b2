/*
 * Implements the sign-in window. InitWindow either hands over to the main window at once or binds
 * the skin's controls, restores the saved options and accounts, and may sign in automatically.
 * Login and RequestVerifyCode send asynchronous requests whose answers come back as WM_COPYDATA;
 * these are dispatched by kind to OnLoginReply and OnVerifyCodeReply. A successful sign-in saves
 * the account, creates the account's named presence object and passes it, with the reply's data,
 * to the main-window link. Each saved-account row carries its own address in its delete button, so
 * a delete that arrives later by posted message still finds the right row.
 */
#include "shell/login_wnd.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "foundation/http_request.h"
#include "foundation/json_map.h"
#include "foundation/settings_db.h"
#include "foundation/system_info.h"
#include "foundation/text_convert.h"
#include "foundation/ui/msg_box.h"
#include "foundation/write_log.h"
#include "platform/text/codepage.h"
#include "shell/account_request.h"
#include "shell/saved_accounts.h"

namespace {

// Keys of the settings table holding the two options' states as "1" or "0".
constexpr const char16_t* kKeySavePassword = u"key_savepass";
constexpr const char16_t* kKeyAutoLogin = u"key_auto_loadoption";

// A "code" that the service sends as a number reads as its JSON text, which ends with a line
// feed; either form means the same.
CDuiString CodeOf(const JsonMap& map) {
  auto it = map.find(u"code");
  if (it == map.end()) return CDuiString();
  CDuiString code = it->second;
  // For example, "200\n" becomes "200", while "200" and an empty code are left unchanged.
  if (!code.IsEmpty() && code.str().back() == u'\n') code = code.Left(code.GetLength() - 1);
  return code;
}

CDuiString MemberOf(const JsonMap& map, const char16_t* name) {
  auto it = map.find(name);
  return it == map.end() ? CDuiString() : it->second;
}

// A null row, or a row without "label_user", gives an empty name.
CDuiString LabelOf(CControlUI* item) {
  CControlUI* label = item ? item->FindControlByName(u"label_user") : nullptr;
  return label ? label->GetText() : CDuiString();
}

// Written with "%p" and parsed back with the same format by OnAccountItemNotify.
CDuiString PointerText(const void* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "%p", p);
  return StringToDuiString(buf);
}

}  // namespace

// The account's UTF-8 text after a fixed prefix. Login checks for this name and OnLoginReply
// creates it.
std::string AccountPresenceName(const CDuiString& account) {
  return "ZvClient_" + codepage::Utf16ToUtf8(account.str());
}

std::string StartPresenceName() { return "ZvClient.Web"; }

CLoginWnd::CLoginWnd(int ownsLauncherMutex_, LoginWndOptions options)
    : ownsLauncherMutex(ownsLauncherMutex_), m_options(options) {}

CLoginWnd::~CLoginWnd() = default;

// The window object deletes itself here, so it must be allocated with new and not used after its
// window is gone.
void CLoginWnd::OnFinalMessage(HWND) { delete this; }

void CLoginWnd::InitWindow() {
  SetIcon(131);
  CWndShadow::Initialize();
  shadow.CreateShadow(m_hWnd);
  shadow.SetSize(2);
  shadow.SetPosition(0, 0);

  if (m_options.openMainWindowAtStart) OpenMainWindowAtStart();

  // Each initialisation starts with no countdown, no verification key and no code.
  countdown = 0;
  verifyKey.Empty();
  verifyCode.Empty();

  userEdit = dynamic_cast<CEditUI*>(m_PaintManager.FindControl(u"edit_user"));
  passwordEdit = dynamic_cast<CEditUI*>(m_PaintManager.FindControl(u"edit_pass"));
  codeEdit = dynamic_cast<CEditUI*>(m_PaintManager.FindControl(u"edit_yzm"));
  getCodeButton = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_getyzm"));
  closeButton = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_close"));
  forgetButton = dynamic_cast<CButtonUI*>(m_PaintManager.FindControl(u"btn_forget"));
  autoLoginOption = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(u"auto_loadoption"));
  savePasswordOption = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(u"savepwd_option"));
  accountCombo = dynamic_cast<CComboUI*>(m_PaintManager.FindControl(u"cb_account"));
  codeLayout = dynamic_cast<CVerticalLayoutUI*>(m_PaintManager.FindControl(u"layout_yz"));
  // If any control is missing, the window stays up without saved accounts or options. The other
  // handlers test these pointers for null for that reason.
  if (!userEdit || !passwordEdit || !codeEdit || !getCodeButton || !closeButton || !forgetButton ||
      !autoLoginOption || !savePasswordOption || !accountCombo || !codeLayout) {
    WriteLog("loadwnd.xml lacks a control of the login window");
    return;
  }
  forgetButton->SetVisible(true);
  closeButton->SetToolTip(u"关闭");
  codeLayout->SetVisible(false);
  passwordEdit->SetPasswordMode(true);
  CenterWindow();

  CDuiString autoLogin = GetDbValue(kSettingsTable, kKeyAutoLogin);
  CDuiString savePassword = GetDbValue(kSettingsTable, kKeySavePassword);
  // Only the exact text "1" selects an option. Any other value, including a missing one, leaves
  // the option as the skin sets it.
  if (autoLogin == u"1") autoLoginOption->Selected(true);
  if (savePassword == u"1") savePasswordOption->Selected(true);

  std::vector<CDuiString> names = SavedAccountNames();
  if (!names.empty()) {
    for (const CDuiString& name : names) AddAccountItem(name);
    userEdit->SetText(names[0]);
    passwordEdit->SetText(SavedPassword(names[0]));
    // Automatic sign-in runs only in the instance that owns the launcher mutex and only when the
    // option is on. It uses the first saved account and the password saved for it.
    if (ownsLauncherMutex == 1 && autoLogin == u"1") Login();
  }
  CenterWindow();
}

void CLoginWnd::OpenMainWindowAtStart() {
  MainWindowLink* link = m_options.mainWindow;
  if (!link) return;
  SendStatEvent(u"login");
  bool existed = false;
  std::unique_ptr<NamedMutex> presence = NamedMutex::Create(StartPresenceName(), &existed);
  // A successful open closes this window with kCloseKeepsRunning, so no quit is posted. If the
  // open fails, the login window stays.
  if (link->OpenMainWindow(nullptr, std::move(presence))) Close(kCloseKeepsRunning);
}

LRESULT CLoginWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  switch (uMsg) {
    case WM_CLOSE:
      KillTimer(m_hWnd, kCountdownTimer);
      // Every close stops the countdown, and only kCloseKeepsRunning leaves the message loop
      // running.
      if (wParam != kCloseKeepsRunning) PostQuitMessage(0);
      break;
    case WM_TIMER:
      if (wParam == kCountdownTimer) {
        // The button shows the value before it is decremented. Starting from 30, it shows 30 down
        // to 1, and the tick that drops the count to 0 restores the button, so there are 30 ticks.
        std::string digits = std::to_string(countdown);
        std::u16string text = u"倒计时(" + std::u16string(digits.begin(), digits.end()) + u")";
        --countdown;
        if (getCodeButton) getCodeButton->SetText(CDuiString(text));
        if (countdown <= 0) StopCountdown();
      }
      break;
    case WM_COPYDATA: {
      HttpResult result;
      if (GetCopyDataPayload(reinterpret_cast<const COPYDATASTRUCT*>(lParam), result)) {
        // The record lives only during this message: the handlers get a copy of the text.
        CDuiString text = result.text;
        // Answers of any other kind are ignored.
        if (result.kind == HTTP_KIND_LOGIN) OnLoginReply(text);
        else if (result.kind == HTTP_KIND_VERIFY_CODE) OnVerifyCodeReply(text);
      }
      break;
    }
    case WM_LOGIN_DELETE_ACCOUNT:
      // wParam is the row's index when the message was posted and lParam is the row itself,
      // because the index may be stale by now.
      DeleteAccountItem(static_cast<int>(wParam), lParam);
      break;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        Login();
        bHandled = TRUE;
      }
      break;
    case WM_LOGIN_SUBMIT:
      Login();
      break;
    case WM_NCLBUTTONDBLCLK:
      bHandled = TRUE;
      break;
    default:
      break;
  }
  return 0;
}

void CLoginWnd::DeleteAccountItem(int index, LPARAM item) {
  if (!accountCombo) return;
  CControlUI* row = accountCombo->GetItemAt(index);
  // The row that was clicked, wherever it is now; a row that is gone is not deleted twice.
  if (item && row != reinterpret_cast<CControlUI*>(item)) {
    row = nullptr;
    for (int i = 0; i < accountCombo->GetCount(); ++i)
      if (accountCombo->GetItemAt(i) == reinterpret_cast<CControlUI*>(item)) {
        row = accountCombo->GetItemAt(i);
        index = i;
      }
  }
  // Nothing is removed if the index was out of range or the clicked row is no longer in the list.
  if (!row) return;
  CDuiString name = LabelOf(row);
  // When the deleted account is the one in the fields, the fields are cleared so a deleted
  // password is not submitted.
  if (userEdit && passwordEdit && name == userEdit->GetText()) {
    userEdit->SetText(CDuiString());
    passwordEdit->SetText(CDuiString());
  }
  // The name was copied before RemoveAt, which takes the row out of the list.
  ForgetAccount(name);
  accountCombo->RemoveAt(index);
}

void CLoginWnd::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  CDuiString name = msg.pSender->GetName();
  if (name == u"btn_close") {
    Close(0);
    // The link is told only after this window's close has been requested.
    if (m_options.mainWindow) m_options.mainWindow->LoginClosed();
  } else if (name == u"btn_load") {
    Login();
  } else if (name == u"btn_getyzm") {
    RequestVerifyCode();
  } else if (name == u"btn_min") {
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }
  // "btn_forget" and "btn_register" do nothing.
}

void CLoginWnd::Notify(TNotifyUI& msg) {
  WindowImplBase::Notify(msg);
  if (msg.sType == u"itemselect" && accountCombo && msg.pSender == accountCombo) {
    // wParam is the index of the chosen row.
    CControlUI* item = accountCombo->GetItemAt(static_cast<int>(msg.wParam));
    if (!item) return;
    CDuiString name = LabelOf(item);
    if (passwordEdit) passwordEdit->SetText(SavedPassword(name));
    if (userEdit) userEdit->SetText(name);
  } else if (msg.sType == u"selectchanged") {
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    if (!option) return;
    // Each toggle is stored at once, so the option's state survives a crash before sign-in.
    CDuiString value = option->IsSelected() ? u"1" : u"0";
    if (option == savePasswordOption) SetDbValue(kSettingsTable, kKeySavePassword, value);
    else if (option == autoLoginOption) SetDbValue(kSettingsTable, kKeyAutoLogin, value);
  } else if (msg.sType == u"click" && msg.pSender && msg.pSender->GetName() == u"btn_del") {
    OnAccountItemNotify(msg);
  } else if (msg.sType == u"return" && passwordEdit && msg.pSender == passwordEdit) {
    // Posting makes Login run after the current notification has finished.
    PostMessage(WM_LOGIN_SUBMIT, 0, 0);
  }
}

void CLoginWnd::AddAccountItem(const CDuiString& name) {
  if (!accountCombo) return;
  // The row markup is read from disk only once. If the file cannot be read, the text stays empty
  // and the read is tried again for the next row.
  if (itemMarkup.empty()) {
    std::ifstream in(codepage::Utf16ToUtf8((CPaintManagerUI::GetResourcePath() + u"cb_item.xml").str()),
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    itemMarkup = text.str();
  }
  CDialogBuilder builder;
  CControlUI* item = builder.CreateFromText(itemMarkup, this, &m_PaintManager);
  if (!item) return;
  if (CControlUI* label = item->FindControlByName(u"label_user")) label->SetText(name);
  // The delete button remembers which row it belongs to, because indices shift as rows are
  // removed.
  if (CControlUI* del = item->FindControlByName(u"btn_del")) del->SetUserData(PointerText(item));
  accountCombo->Add(item);
}

bool CLoginWnd::OnAccountItemNotify(TNotifyUI& msg) {
  if (msg.sType != u"click" || !msg.pSender || msg.pSender->GetName() != u"btn_del" || !accountCombo) return false;
  CDuiString data = msg.pSender->GetUserData();
  if (data.IsEmpty()) return false;
  void* address = nullptr;
  // User data that does not parse as an address ends the handling.
  if (sscanf(DuiStringToString(data).c_str(), "%p", &address) != 1) return false;
  // Only compared with the rows there are, never followed.
  int index = -1;
  // The parsed address is only compared with the current rows. If several rows match, the last
  // match wins, and a row that is gone posts nothing.
  for (int i = 0; i < accountCombo->GetCount(); ++i)
    if (accountCombo->GetItemAt(i) == address) index = i;
  if (index >= 0) PostMessage(WM_LOGIN_DELETE_ACCOUNT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(address));
  // Returns false in every case, and Notify does not read the result.
  return false;
}

void CLoginWnd::Login() {
  if (!userEdit || !passwordEdit || !codeEdit) return;
  CDuiString account = userEdit->GetText();
  CDuiString password = passwordEdit->GetText();
  // The code field is read even while it is hidden. The key is whatever the last verification
  // answer gave, and it may be empty.
  verifyCode = codeEdit->GetText();
  CDuiString key = verifyKey;
  if (account.IsEmpty() || password.IsEmpty()) {
    ShowMsgBox(u"登录错误提示", u"账号密码不能为空", m_hWnd);
    return;
  }
  // An account whose presence object already exists, held by this or another process, is refused
  // before any request is sent.
  if (NamedMutex::Exists(AccountPresenceName(account))) {
    ShowMsgBox(u"提示", u"该账号已经登录", m_hWnd);
    return;
  }
  CDuiString url = AccountServiceUrl(kLoginPath);
  // An empty URL is only logged, and the request below still goes out with it.
  if (url.IsEmpty()) WriteLog("sign-in has no service: cfg.ini needs \"account_host\" in [info]");
  // The sent account and password are remembered so that the reply saves exactly these values,
  // even if the user edits the fields meanwhile.
  m_sentAccount = account;
  m_sentPassword = password;
  StringPairList params = LoginParams(account, password, verifyCode, key, time(nullptr), LoginSalt());
  HttpGetAsync(m_hWnd, HTTP_KIND_LOGIN, url, params, true);
}

void CLoginWnd::RequestVerifyCode() {
  if (!userEdit || !getCodeButton) return;
  CDuiString account = userEdit->GetText();
  if (account.IsEmpty()) {
    ShowMsgBox(u"提示", u"账号不能为空", m_hWnd);
    return;
  }
  StringPairList params = VerifyCodeParams(account, time(nullptr), LoginSalt());
  // The button is disabled and the one-second countdown starts before the request is sent. This
  // keeps the user from asking again until StopCountdown runs.
  countdown = kCountdownSeconds;
  getCodeButton->SetEnabled(false);
  getCodeButton->SetText(u"开始倒计时");
  SetTimer(m_hWnd, kCountdownTimer, 1000);
  CDuiString url = AccountServiceUrl(kVerifyCodePath);
  if (url.IsEmpty()) WriteLog("verification code has no service: cfg.ini needs \"account_host\" in [info]");
  HttpGetAsync(m_hWnd, HTTP_KIND_VERIFY_CODE, url, params, true);
}

void CLoginWnd::StopCountdown() {
  KillTimer(m_hWnd, kCountdownTimer);
  if (!getCodeButton) return;
  getCodeButton->SetEnabled(true);
  getCodeButton->SetText(u"重新获取验证码");
}

void CLoginWnd::OnVerifyCodeReply(const CDuiString& text) {
  JsonMap map;
  GetJsonMap(text, map, true);
  // An empty map covers both a failed request and a text that does not parse. Either way the
  // button is given back so the user can try again.
  if (map.empty()) {
    ShowMsgBox(u"提示", u"发送失败", m_hWnd);
    StopCountdown();
    return;
  }
  if (CodeOf(map) == u"200") {
    JsonMap data;
    GetJsonMap(MemberOf(map, u"data"), data, true);
    // The key is used later as the key parameter of Login.
    if (!data.empty()) verifyKey = MemberOf(data, u"vkey");
    return;  // the countdown goes on
  }
  ShowMsgBox(u"提示", MemberOf(map, u"msg"), m_hWnd);
  StopCountdown();
}

void CLoginWnd::OnLoginReply(const CDuiString& text) {
  JsonMap map;
  GetJsonMap(text, map, true);
  if (map.empty()) {
    WriteLog("登陆失败，jsonstr = %s", DuiStringToString(text).c_str());
    ShowMsgBox(u"提示", u"获取数据错误", m_hWnd);
    return;
  }
  CDuiString code = CodeOf(map);
  if (code == u"200") {
    CDuiString dataText = MemberOf(map, u"data");
    JsonMap data;
    GetJsonMap(dataText, data, true);
    if (data.empty()) return;
    // The answer belongs to the request that was sent, whatever the fields hold now.
    CDuiString account = m_sentAccount;
    // The password is kept only while "save password" is selected, and SaveAccount gets that
    // choice.
    bool keep = savePasswordOption && savePasswordOption->IsSelected();
    SaveAccount(account, m_sentPassword, keep);
    // The password does not stay in memory after it has been saved.
    m_sentPassword.Empty();
    MainWindowLink* link = m_options.mainWindow;
    if (!link) {
      WriteLog("signed in, but no main window can be opened");
      return;
    }
    // The stat event is sent only when there is no main window yet, which avoids counting a second
    // time after OpenMainWindowAtStart already sent it.
    if (!link->HasMainWindow()) SendStatEvent(u"login");
    bool existed = false;
    // Ownership of the presence object passes to the link, so the account stays marked as signed
    // in for as long as the link keeps it.
    std::unique_ptr<NamedMutex> presence = NamedMutex::Create(AccountPresenceName(account), &existed);
    if (link->OpenMainWindow(&dataText, std::move(presence))) Close(kCloseKeepsRunning);
  } else if (code == u"2011") {
    if (codeLayout) codeLayout->SetVisible(true);
    RECT wr;
    ui::GetWindowRect(m_hWnd, &wr);
    ui::MoveWindow(m_hWnd, static_cast<int>(wr.left), static_cast<int>(wr.top), kLoginWidth, kLoginHeightWithCode);
    ShowMsgBox(u"提示", u"请输入验证码", m_hWnd);
  } else {
    // Any other code shows the service's own "msg".
    ShowMsgBox(u"提示", MemberOf(map, u"msg"), m_hWnd);
  }
}
