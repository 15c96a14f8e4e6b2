// The browser engine: Debian's Chromium, run headless as one process tree per program and driven
// over its DevTools protocol on a pipe (no debugging port is opened). Pages render off-screen:
// their pictures come to the client (OnPaint) and the client hands the user's mouse, wheel, keys,
// text and IME composition back (Send*Event, Ime*), as an embedded browser's windowless mode does.
//
// One whole run, on the UI thread (the thread that runs the message loop):
//   class App : public browser::App { OnBeforeCommandLineProcessing: add switches;
//                                      OnWebKitInitialized: browser::RegisterExtension(...) };
//   browser::Settings s; s.cachePath = dir + "/cachedata"; s.logFile = "cef.log"; s.locale = "zh";
//   if (browser::ExecuteProcess(args, app) >= 0) return;     // never here: no engine sub-process
//   if (!browser::Initialize(s, app, &error)) { log, tell the user }
//   int id = browser::CreateBrowser(client, 800, 600, "http://127.0.0.1:8080/");  // first is 1
//   ... loop: client->OnAfterCreated(b), OnLoadStart, OnPaint(b, picture), OnPageCall(b, call) ...
//   b->SendMouseClickEvent(...); b->WasResized(w, h); b->ExecuteJavaScript("f()");
//   b->CloseBrowser(true);                                  // then DoClose, OnBeforeClose
//   browser::Shutdown();
//
// Threads. Every App and Client callback runs on the UI thread from its message loop, in the
// order the engine reported things; nothing is called back during a Browser call. Browser
// methods may be called from any thread: they queue protocol commands and never wait for the
// engine. Initialize, CreateBrowser and Shutdown belong to the UI thread.
//
// Pages. Scripts registered with RegisterExtension run at document start in every frame (other
// origins' frames included), before the page's own. A page reaches the program only through the
// `native` function such a script is given; the call arrives as OnPageCall with the name, the
// arguments with their JavaScript types and the calling frame's origin, which the engine (not the
// page) reports. Nothing is returned to the page.
//
// Page controls. The engine's own pop-ups (a drop-down list's options, a date's calendar, a
// colour chooser) are not part of the page's pictures. So every page is styled to draw the
// options of its drop-down lists inside the page (they then take the mouse and the keys there),
// and the calendar button of date and time fields is hidden (the fields take typed dates and
// times). A page's own styles win over these, except the one that keeps its lists inside it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace browser {

class Browser;
class Client;
using BrowserPtr = std::shared_ptr<Browser>;

struct Settings {
  // The engine's program (tests may point elsewhere through ZV_CHROMIUM).
  std::string executable = "/usr/lib/chromium/chromium";
  std::string cachePath;  // the engine's profile folder; required
  std::string logFile;    // the engine's own log, appended to; empty: discarded
  int logSeverity = 3;    // 1 verbose, 2 info, 3 warnings and above, 4 errors only
  std::string locale;     // "zh", "en"...; empty: the engine's default
  // A started engine that has not answered by then counts as failed.
  int startTimeoutMs = 60000;
};

class CommandLine {
 public:
  // Names with or without their leading "--".
  void AppendSwitch(const std::string& name);
  void AppendSwitchWithValue(const std::string& name, const std::string& value);
  bool HasSwitch(const std::string& name) const;
  std::string GetSwitchValue(const std::string& name) const;
  // "--name" or "--name=value", in the order appended.
  const std::vector<std::string>& GetArgv() const { return argv_; }

 private:
  std::vector<std::string> argv_;
};

class App {
 public:
  virtual ~App() = default;
  // Before the engine starts; processType is "" for the engine's main process, whose switches
  // its own sub-processes inherit.
  virtual void OnBeforeCommandLineProcessing(const std::string& processType, CommandLine& commandLine) {}
  // The engine will run without its sandbox, for this reason (from Initialize, before it starts).
  virtual void OnSandboxOff(const std::string& reason) {}
  // Once, before the first page: the time to register extensions.
  virtual void OnWebKitInitialized() {}
  // The engine ended without being asked to, or could not start; every browser then closes.
  virtual void OnEngineFailed(const std::string& reason) {}
};

// Registers a script for every frame of every later page: `body` runs as the body of a function
// whose one parameter is `native`: native("name", arguments) reaches the program as a PageCall.
// Before Initialize, or from OnWebKitInitialized.
void RegisterExtension(const std::string& name, const std::string& body);

// The engine's sub-processes are its own program, so no process of ours is one: always -1.
int ExecuteProcess(int argc, char** argv, App* app);
// Starts the engine; returns at once (pages wait in CreateBrowser until it answers). False with
// the reason when it cannot be started at all; a later failure comes as App::OnEngineFailed.
bool Initialize(const Settings& settings, std::shared_ptr<App> app, std::string* error);
bool IsInitialized();
// Ends the engine and its process tree, waiting a few seconds for it to close in order. Browsers
// still open are dropped without callbacks.
void Shutdown();

// Opens a page of width x height pixels for `client`; returns the browser's identifier (the
// first is 1), or 0 when the engine is not initialised. OnAfterCreated follows, then the load of
// `url` (nothing loads for an empty url).
int CreateBrowser(std::shared_ptr<Client> client, int width, int height, const std::string& url);

struct FrameInfo {
  std::string id;
  std::string url;
  bool isMain = false;
};

// One picture of a page: width x height pixels 0xAARRGGBB, top row first.
struct PaintFrame {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint64_t receivedMs = 0;  // when its bytes arrived from the engine (MonotonicMs)
};
using PaintFramePtr = std::shared_ptr<const PaintFrame>;

// A JavaScript value passed to `native`.
struct JsValue {
  enum class Type { Undefined, Null, Bool, Number, String, Object, Function, Other };
  Type type = Type::Undefined;
  bool boolValue = false;
  bool finite = false;  // a Number that is neither NaN nor infinite
  double number = 0;
  std::string text;  // UTF-8, for String
  bool IsString() const { return type == Type::String; }
  // A Number with an integral value in the 32-bit range.
  bool IsInt() const;
  // The text of a String, else "".
  std::string GetStringValue() const { return IsString() ? text : std::string(); }
  // The value of an IsInt() Number, else 0.
  int GetIntValue() const;
};

struct PageCall {
  std::string name;
  std::vector<JsValue> args;
  std::string origin;   // of the calling frame's document, e.g. "http://127.0.0.1:8080"
  std::string frameId;
  bool mainFrame = false;
};

enum ContextMenuTypeFlags {
  CM_TYPEFLAG_PAGE = 1 << 0,
  CM_TYPEFLAG_FRAME = 1 << 1,
  CM_TYPEFLAG_LINK = 1 << 2,
  CM_TYPEFLAG_MEDIA = 1 << 3,
  CM_TYPEFLAG_SELECTION = 1 << 4,
  CM_TYPEFLAG_EDITABLE = 1 << 5,
};

// A context menu the page asks for (a right click it did not keep for itself).
struct ContextMenuParams {
  int x = 0, y = 0;  // in the page's view
  int typeFlags = 0;
  std::string linkUrl;            // absolute
  std::string unfilteredLinkUrl;  // the same, for copying (a "javascript:" link included)
  std::string selectionText;
  std::string pageUrl, frameUrl;
};

// The pointer's shape that a page gives the place under it: its CSS cursor, "auto" resolved as a
// browser does (the I-beam over text and in editable fields, else the arrow).
enum CursorType {
  CT_POINTER,  // the arrow
  CT_HAND,
  CT_IBEAM,
  CT_WAIT,
  CT_PROGRESS,
  CT_CROSS,
  CT_HELP,
  CT_MOVE,
  CT_EASTWESTRESIZE,
  CT_NORTHSOUTHRESIZE,
  CT_NORTHEASTSOUTHWESTRESIZE,
  CT_NORTHWESTSOUTHEASTRESIZE,
  CT_NOTALLOWED,
  CT_GRAB,
  CT_GRABBING,
  CT_NONE,  // the page hides the pointer
};
// ---- page dialogs ----

// A dialog a page (any frame of it) asks for with alert, confirm or prompt. The page waits until
// it is answered. "Leave this page?" never comes here: the engine answers it yes.
struct JsDialog {
  enum class Type { Alert, Confirm, Prompt };
  int id = 0;  // unique in the run
  Type type = Type::Alert;
  std::string message;        // UTF-8, cut to kMaxJsDialogTextBytes
  std::string defaultPrompt;  // a prompt's default text, cut likewise
  std::string url;            // the asking frame's document
  std::string origin;         // of the asking frame's document, as the engine reports it; may be empty
};
constexpr size_t kMaxJsDialogTextBytes = 16 * 1024;

// The answer to one dialog, from any thread. Only the first Continue counts, and none after the
// page stopped waiting (OnJsDialogClosed). A callback dropped unanswered answers Cancel, so no page
// waits for a dialog that nobody shows.
class JsDialogCallback {
 public:
  ~JsDialogCallback();
  JsDialogCallback(const JsDialogCallback&) = delete;
  JsDialogCallback& operator=(const JsDialogCallback&) = delete;
  // ok: OK (with the text typed into a prompt) or Cancel.
  void Continue(bool ok, const std::string& userInput = std::string());

 private:
  friend class Engine;
  JsDialogCallback(int browserId, int dialogId) : browserId_(browserId), dialogId_(dialogId) {}
  const int browserId_, dialogId_;
  std::atomic<bool> answered_{false};
};
using JsDialogCallbackPtr = std::shared_ptr<JsDialogCallback>;
// A page's file field asking for files (Client::OnFileChooser).
struct FileChooserRequest {
  int id = 0;             // the answer's key (Browser::SetChooserFiles)
  bool multiple = false;  // the field takes several files
};

class Client {
 public:
  virtual ~Client() = default;
  virtual void OnAfterCreated(const BrowserPtr& browser) {}
  // The browser is closing (asked, closed by its page, or the engine ended); OnBeforeClose follows.
  virtual bool DoClose(const BrowserPtr& browser) { return false; }
  virtual void OnBeforeClose(const BrowserPtr& browser) {}
  virtual void OnTitleChange(const BrowserPtr& browser, const std::string& title) {}
  virtual void OnLoadStart(const BrowserPtr& browser, const FrameInfo& frame) {}
  virtual void OnLoadEnd(const BrowserPtr& browser, const FrameInfo& frame, int httpStatusCode) {}
  // errorCode: the engine's network error number, ERR_ABORTED (-3) for a load that was cut off.
  virtual void OnLoadError(const BrowserPtr& browser, const FrameInfo& frame, int errorCode,
                           const std::string& errorText, const std::string& failedUrl) {}
  // A page (any frame of it) asked for a new window; userGesture: the user's click or key asked
  // for it (the engine, not the page, tells). None is ever opened: the engine's window for it is
  // closed before it loads anything, and the page that asked runs on.
  virtual void OnBeforePopup(const BrowserPtr& browser, const std::string& targetUrl, bool userGesture) {}
  virtual void OnContextMenu(const BrowserPtr& browser, const ContextMenuParams& params) {}
  virtual void OnPageCall(const BrowserPtr& browser, const PageCall& call) {}
  // The newest picture; pictures that come faster than the UI thread takes them are skipped.
  virtual void OnPaint(const BrowserPtr& browser, const PaintFramePtr& frame) {}

  // The pointer over the page. The engine reads the page where the pointer is (SendMouseMoveEvent)
  // as it moves, and again every little while as it rests; each is reported when it changes, and
  // afresh after the pointer has left the page.
  virtual void OnCursorChange(const BrowserPtr& browser, CursorType type) {}
  // The title of the element under the pointer (of its nearest element that has one), "" when
  // there is none or the pointer has left the page.
  virtual void OnTooltip(const BrowserPtr& browser, const std::string& text) {}
  // Page dialogs. A page asks and waits for callback's answer; without a client of its own it is
  // answered at once, as an unattended browser would: an alert OK, a question Cancel.
  virtual void OnJsDialog(const BrowserPtr& browser, const JsDialog& dialog, const JsDialogCallbackPtr& callback) {
    callback->Continue(dialog.type == JsDialog::Type::Alert);
  }
  // The page no longer waits for that dialog: it closed, went to another address, or asked
  // another dialog in its place (a page has one at a time). May also come for a dialog that the
  // client answered a moment before.
  virtual void OnJsDialogClosed(const BrowserPtr& browser, int dialogId) {}
  // ---- what a page (any frame of it) asks of the desktop ----
  // The engine's clipboard, which all pages share, now holds this text (UTF-8): the page copied
  // or cut, or its script wrote the clipboard.
  virtual void OnClipboardText(const BrowserPtr& browser, const std::string& text) {}
  // A file field asks for files: the engine shows no chooser of its own, Browser::SetChooserFiles
  // answers.
  virtual void OnFileChooser(const BrowserPtr& browser, const FileChooserRequest& request) {}
  // The page no longer waits for that chooser's answer: it closed, or the frame of the field went
  // to another address or away.
  virtual void OnFileChooserClosed(const BrowserPtr& browser, int requestId) {}
  // A download was refused: the engine saves none, and the page runs on.
  virtual void OnDownloadRefused(const BrowserPtr& browser, const std::string& url) {}
};

enum MouseButton { MBT_LEFT, MBT_MIDDLE, MBT_RIGHT };

enum EventFlags {
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,  // the Super (Windows) key
  EVENTFLAG_IS_REPEAT = 1 << 8,     // a key press that a held key repeats
};

struct MouseEvent {
  int x = 0, y = 0;  // in the page's view
  uint32_t modifiers = 0;  // EventFlags, the buttons held included
};

enum KeyEventType { KEYEVENT_RAWKEYDOWN, KEYEVENT_KEYDOWN, KEYEVENT_KEYUP, KEYEVENT_CHAR };

struct KeyEvent {
  KeyEventType type = KEYEVENT_RAWKEYDOWN;
  uint32_t modifiers = 0;
  int windowsKeyCode = 0;  // the Windows virtual-key code (VK_*)
  char16_t character = 0;  // KEYEVENT_CHAR: the character typed (one UTF-16 unit)
  bool isSystemKey = false;
};

class Browser : public std::enable_shared_from_this<Browser> {
 public:
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  int GetIdentifier() const { return id_; }
  // False once closed (or the engine ended).
  bool IsValid() const;
  bool IsDevTools() const { return devTools_; }
  std::string GetMainFrameURL() const;
  bool CanGoBack() const;
  bool CanGoForward() const;
  void GoBack();
  void GoForward();
  void LoadURL(const std::string& url);
  void Reload();
  void ReloadIgnoreCache();
  void StopLoad();
  // Runs in the main frame's page; the result is not kept.
  void ExecuteJavaScript(const std::string& code);
  // Closes the page; a "leave this page?" question it may ask is answered yes, so `force` changes
  // nothing.
  void CloseBrowser(bool force);
  // Opens the developer tools of this page in a new browser of `client`; returns its
  // identifier, 0 when they cannot be opened.
  int ShowDevTools(std::shared_ptr<Client> client, int width, int height);

  // The view.
  void WasResized(int width, int height);
  // A hidden page sends no pictures.
  void WasHidden(bool hidden);
  void SendMouseMoveEvent(const MouseEvent& event, bool mouseLeave);
  void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouseUp, int clickCount);
  void SendMouseWheelEvent(const MouseEvent& event, int deltaX, int deltaY);
  void SendKeyEvent(const KeyEvent& event);
  // IME: the text being composed (UTF-8) with its selection in UTF-16 units; the committed text.
  void ImeSetComposition(const std::string& text, int selectionStart, int selectionEnd);
  void ImeCommitText(const std::string& text);
  void ImeCancelComposition();

  // ---- the desktop ----
  // Makes the engine's clipboard hold `text` (UTF-8) for a paste in this page: the input sent to
  // the page after this call waits until it does (for a bounded time).
  void SetClipboardText(const std::string& text);
  // Answers a file chooser of the page (Client::OnFileChooser) with files' full paths (only the
  // first when the field takes one); an empty list (the user cancelled) leaves the field as it was.
  void SetChooserFiles(int requestId, const std::vector<std::string>& paths);

 private:
  friend class Engine;
  Browser(int id, bool devTools) : id_(id), devTools_(devTools) {}
  const int id_;
  const bool devTools_;
};

}  // namespace browser
