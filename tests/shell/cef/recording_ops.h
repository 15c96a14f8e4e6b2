// A main web window for tests: it records every operation the bridge asks of it, and a window
// of the test thread that takes the client handler's messages the way the main window does.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/write_log.h"
#include "platform/text/codepage.h"
#include "shell/cef/browser_messages.h"
#include "shell/cef/main_window_ops.h"
#include "tests/foundation/temp_dir.h"

namespace bridgetest {

class RecordingOps : public MainWindowOps {
 public:
  void StartDevice(const CDuiString& json) override { Add("StartDevice", json); }
  bool OpenDiscoverySocket() override {
    Add("OpenDiscoverySocket");
    return true;
  }
  void CloseAllPlayers() override { Add("CloseAllPlayers"); }
  void ArrangePlayerWindows(int columns) override { Add("ArrangePlayerWindows", std::to_string(columns)); }
  void OpenUrl(const CDuiString& url) override { Add("OpenUrl", url); }
  void OpenSharedFolder() override { Add("OpenSharedFolder"); }
  void SetToken(const CDuiString& token) override { Add("SetToken", token); }
  void SearchDevice(const CDuiString& address) override { Add("SearchDevice", address); }
  void ReportDevicesToPage() override { Add("ReportDevicesToPage"); }
  void AddRoute(const CDuiString& gateway, const CDuiString& destination) override {
    Add("AddRoute", codepage::Utf16ToUtf8(gateway.str()) + "|" + codepage::Utf16ToUtf8(destination.str()));
  }
  bool IsMenuEnabled() const override { return menu; }
  CDuiString GetStartUrl() const override { return CDuiString(codepage::Utf8ToUtf16(startUrl)); }

  // The texts of the calls of one operation, in order.
  std::vector<std::string> Of(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.first == op) out.push_back(c.second);
    return out;
  }

  bool menu = true;
  std::string startUrl;
  std::vector<std::pair<std::string, std::string>> calls;

 private:
  void Add(const std::string& op, const std::string& arg = std::string()) { calls.emplace_back(op, arg); }
  void Add(const std::string& op, const CDuiString& arg) { Add(op, codepage::Utf16ToUtf8(arg.str())); }
};

// Sets g_MainWebWnd for the life of a test.
class MainWindowScope {
 public:
  explicit MainWindowScope(MainWindowOps* ops) { g_MainWebWnd = ops; }
  ~MainWindowScope() { g_MainWebWnd = nullptr; }
};

// The program's log, in a folder of its own while the object lives.
class LogScope {
 public:
  LogScope() : open_(OpenLogFile(dir_.Path())) {}
  ~LogScope() {
    if (open_) CloseLogFile();
  }
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;
  bool IsOpen() const { return open_; }
  std::string Text() const {
    std::ifstream in(dir_.File("zorvane.log"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // How often a text (code page 936) occurs in the log.
  int Count(const std::string& what) const {
    const std::string text = Text();
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

 private:
  TempDir dir_;
  bool open_;
};

// The browser messages one window received, with the texts they carried (which it frees).
struct PostedMessage {
  UINT msg;
  WPARAM wParam;
  std::string text;
};

class MessageSink {
 public:
  MessageSink() {
    hwnd = CreateMessageWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg < WM_BROWSER_LOAD_START || (msg > WM_BROWSER_CLOSED && msg != WM_BROWSER_RELOAD)) return 0;
      std::string text;
      if (msg == WM_BROWSER_LOAD_START || msg == WM_BROWSER_LOAD_END || msg == WM_BROWSER_NAVIGATE ||
          msg == WM_BROWSER_TITLE) {
        auto owned = TakeBrowserText(l);
        if (owned) text = codepage::Utf16ToUtf8(owned->str());
      }
      received.push_back({msg, w, text});
      if (onMessage) onMessage(received.back());
      return 0;
    });
  }
  ~MessageSink() { DestroyWindow(hwnd); }
  int Count(UINT msg) const {
    int n = 0;
    for (const auto& m : received) n += m.msg == msg;
    return n;
  }
  int Count(UINT msg, const std::string& text) const {
    int n = 0;
    for (const auto& m : received) n += m.msg == msg && m.text == text;
    return n;
  }
  HWND hwnd = 0;
  std::vector<PostedMessage> received;
  std::function<void(const PostedMessage&)> onMessage;
};

}  // namespace bridgetest
