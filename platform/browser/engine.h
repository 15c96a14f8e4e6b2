// Inside the browser layer: the one engine of the process, its pages and their protocol sessions.
// browser.h is the interface; this header is for the layer's own files.
//
// Threads and locks. The engine's state is guarded by one mutex. Protocol events and answers
// arrive on the pipe's reader thread, pictures on the decoder's thread; both update the state and
// hand callbacks to the UI thread through the dispatcher. Browser methods lock, queue a command
// and return.
#pragma once
#include <json/json.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/delayed_tasks.h"
#include "platform/browser/devtools_pipe.h"
#include "platform/browser/frame_decoder.h"
#include "platform/browser/held_popups.h"
#include "platform/browser/page_channel.h"
#include "platform/browser/page_controls.h"
#include "platform/browser/ui_dispatcher.h"

namespace browser {

// The scripts that tell the layer what pages do with the desktop, run like extensions in every frame.
std::vector<std::pair<std::string, std::string>> DesktopExtensions();
// The reserved call of those scripts: the page wrote the engine's clipboard.
extern const char kCopiedCall[];
// The layer's own page that sets and reads the engine's clipboard.
constexpr int kClipboardPageId = -1;

class Engine {
 public:
  static Engine& Get();

  void RegisterExtension(const std::string& name, const std::string& body);
  bool Initialize(const Settings& settings, std::shared_ptr<App> app, std::string* error);
  bool IsInitialized();
  void Shutdown();
  // id 0: the next identifier.
  int CreateBrowser(std::shared_ptr<Client> client, int width, int height, const std::string& url, int inspectedId,
                    int id = 0);

  // Browser's methods.
  bool IsValid(int id);
  std::string MainFrameUrl(int id);
  bool CanGo(int id, int step);
  void Go(int id, int step);
  void Navigate(int id, const std::string& url);
  void Command(int id, const std::string& method, Json::Value params = Json::Value(Json::objectValue));
  void Close(int id);
  void Resize(int id, int width, int height);
  void SetHidden(int id, bool hidden);
  void Mouse(int id, Json::Value params, bool rightPress, int x, int y);
  void Key(int id, const KeyEvent& event);
  // A JsDialogCallback's answer (js_dialogs.cpp).
  void AnswerDialog(int id, int dialogId, bool ok, const std::string& userInput);

  // The pointer over a page (engine_pointer.cpp): where it is, or that it has left.
  void PointerAt(int id, int x, int y, bool inside);

  // What pages ask of the desktop (desktop.cpp).
  void SetClipboardText(int id, const std::string& text);
  void SetChooserFiles(int id, int requestId, const std::vector<std::string>& paths);
  // An input command other than the mouse's and the keys' (IME).
  void Input(int id, const std::string& method, Json::Value params);

 private:
  struct Context {
    std::string origin;
    std::string frameId;
  };
  struct Session {
    int browserId = 0;
    std::string frameId;  // the target's own frame (its main frame for a page)
    bool main = false;
    bool devToolsProxy = false;  // the inspected page's session of a developer-tools browser
    std::map<int, Context> contexts;  // main-world script contexts by id
  };
  struct FrameLoad {
    bool committed = false;
    bool failed = false;
    int status = 0;
    std::string url;
  };
  enum class Phase { Creating, Ready, Closing, Closed };
  struct Page {
    BrowserPtr browser;
    std::shared_ptr<Client> client;
    Phase phase = Phase::Creating;
    std::string targetId, sessionId;
    int width = 0, height = 0;
    bool hidden = false;
    double newestPictureTime = 0;  // when the newest picture taken in was made (the engine's clock)
    std::string pendingUrl;
    bool closeAsked = false;
    int closeAttempts = 0;  // Target.closeTarget sent while Closing
    std::string mainUrl;
    int historyIndex = -1;
    std::vector<int> historyIds;
    int historyReads = 0;  // Page.getNavigationHistory asked
    std::map<std::string, FrameLoad> frames;
    struct DocumentRequest {
      std::string frameId, url;
    };
    std::map<std::string, DocumentRequest> documentRequests;  // by request id
    bool firstCommit = true;  // the place-holder page goes from the history at the first load
    bool historyResetPending = false;  // ... and loads asked for wait until it has gone
    char16_t highSurrogate = 0;
    bool rightPressSeen = false;
    int rightX = 0, rightY = 0;
    PaintFramePtr newestPicture;
    bool paintPosted = false;
    int inspectedId = 0;            // developer tools: the page they inspect
    std::string proxySessionId;     // developer tools: their session to that page
    // The pointer over the page, and the program's world in the frames of its main session
    // (frame id to script context), where the pointer is read (page_controls.h).
    PointerState pointer;
    std::map<std::string, int> programWorlds;
    // The dialog the page waits for (it has one at a time), 0 for none, and the asking frame.
    int dialogId = 0;
    std::string dialogFrameId;
    // What the page asked of the desktop.
    struct FileChooser {
      std::string sessionId, frameId;  // of the frame with the field
      int backendNodeId = 0;
      bool multiple = false;
    };
    std::map<int, FileChooser> choosers;  // not answered yet, by request
    int nextChooser = 1;
    uint64_t inputWaitsFor = 0;  // the clipboard write the page's input waits for
    std::vector<std::pair<std::string, Json::Value>> heldInput;  // input commands meanwhile
  };
  // The engine's clipboard, set and read through a page of the layer's own (never a client's).
  struct Clipboard {
    bool knownValid = true;
    std::string known;          // what it holds, as far as the layer knows
    uint64_t written = 0;       // writes asked for
    uint64_t done = 0;          // writes done or given up, in order
    uint64_t toWrite = 0;       // the newest write not yet sent (0: none)
    std::string toWriteText;
    bool wantRead = false;      // a page wrote it; read it once the helper page is ready
    bool reading = false, readAgain = false;
    int readFor = 0;            // the page whose client is told what was read
  };

  Engine() = default;
  Page* Find(int id);
  Page* FindBySession(const std::string& sessionId, Session** session);
  void Post(std::function<void()> task);
  template <typename F>
  void PostToClient(Page& page, F call);

  void OnEvent(const std::string& method, const Json::Value& params, const std::string& sessionId);
  void OnClosed(const std::string& reason);
  void OnPicture(int id, PaintFramePtr frame);
  void OnTargetAttached(const Json::Value& params, const std::string& parentSession);
  void OnTargetDetached(const Json::Value& params);
  void OnCreated(int id, const std::string& targetId);
  void SetUpSession(const std::string& sessionId, Page& page, bool main);
  void OnSessionReady(int id);
  void OnPageEvent(const std::string& method, const Json::Value& params, Page& page, Session& session,
                   const std::string& sessionId);
  void OnPageMessage(Page& page, Session& session, const Json::Value& params);
  // Asks the engine to close the page; sent again (a bounded number of times) while it lives on.
  void SendClose(Page& page);
  void FinishClose(Page& page);
  void RefreshHistory(Page& page);
  FrameInfo Frame(const Page& page, const std::string& frameId);
  void StartScreencast(Page& page);
  void RestartScreencast(Page& page);
  // Sends a command to a page's session; one the engine refuses while the page changes process
  // (a cross-site load) is sent again a little later.
  void SendToPage(Page& page, const std::string& method, Json::Value params = Json::Value(Json::objectValue),
                  DevToolsPipe::ResponseHandler onResponse = nullptr, int attempt = 0);
  void ForwardToDevTools(Page& devtools, const Json::Value& message);
  void FromDevTools(Page& devtools, const std::string& message);
  // Page dialogs (js_dialogs.cpp): the page's Page.javascriptDialogOpening and ...Closed, and the
  // end of the dialog a page waits for, which its client hears of.
  void OnDialogEvent(const std::string& method, const Json::Value& params, Page& page);
  void DropDialog(Page& page);

  // Reading the page under the pointer (engine_pointer.cpp).
  void WantPointerRead(Page& page);
  void ReadPointer(Page& page);
  void OnPointerNode(Page& page, int read, const Json::Value& node, int x, int y);
  void FinishPointerRead(Page& page, const PointerAnswer& answer);
  void TellTooltip(Page& page, const std::string& text);

  // What pages ask of the desktop (desktop.cpp).
  void SendInput(Page& page, const std::string& method, Json::Value params);
  void ReleaseInput(uint64_t writeDone);
  void SendHeldInput(Page& page);
  void OpenClipboardPage();
  void ClipboardPageReady();
  void WriteClipboard();
  void ReadClipboard();
  void ReadClipboardStep(int step);
  void ClipboardRead(const Json::Value& result, const std::string& error);
  void OnPageCopied(Page& page);
  void OnFileChooserOpened(Page& page, const Json::Value& params, const std::string& sessionId);
  // The choosers of a frame (of every frame: an empty id) that the page no longer waits for.
  void DropChoosers(Page& page, const std::string& frameId);
  void OnDownloadWillBegin(const Json::Value& params);

  std::recursive_mutex mutex_;
  Settings settings_;
  std::shared_ptr<App> app_;
  DevToolsPipe pipe_;
  UiDispatcher ui_;
  FrameDecoder decoder_;
  DelayedTasks later_;
  HeldPopups popups_{pipe_, later_};  // pages the engine made for windows pages asked for
  bool initialized_ = false;
  std::string bindingName_;
  std::string prelude_, devToolsPrelude_;
  std::vector<std::pair<std::string, std::string>> extensions_ = DesktopExtensions();
  int nextId_ = 1;
  int nextDialogId_ = 1;
  std::map<int, Page> pages_;
  std::map<std::string, int> targets_;                 // target id to browser id
  std::map<std::string, Session> sessions_;            // session id to session
  std::map<std::string, std::string> unclaimed_;       // page targets attached before we knew them
  Clipboard clipboard_;
};

}  // namespace browser
