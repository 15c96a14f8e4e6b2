/*
 * Runs a headless engine over the DevTools pipe and turns its protocol traffic into the Browser
 * and Client interface: each Browser is one engine page target, created blank, set up when its
 * session attaches, and released and navigated once it is Ready. State sits in pages_ (by browser
 * id), targets_ (target id to browser id), sessions_ (session id to Session) and unclaimed_
 * (attachments seen before createTarget's answer), all under the recursive mutex_. Public methods
 * and the pipe's reader thread both take that lock, while client calls are posted to ui_ and run
 * without it. Page commands go through SendToPage, which retries refusals given during a process
 * change, and closes are repeated through SendClose until the page's session detaches.
 */
#include "platform/browser/engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "platform/browser/input_events.h"
#include "platform/browser/load_errors.h"
#include "platform/browser/sandbox.h"
#include "platform/sys/tick.h"
#include "platform/text/codepage.h"

namespace browser {
namespace {

// View sides are clamped to 1..kMaxViewSide in CreateBrowser and Resize; e.g. a width of 10000
// becomes 8192 and a width of 0 becomes 1.
constexpr int kMaxViewSide = 8192;
// Given to DevToolsPipe::Stop in Shutdown: how long the engine has to end after being asked to
// close before its process group is ended.
constexpr int kStopGraceMs = 5000;
// JPEG quality of the screencast pictures asked for in StartScreencast.
constexpr int kPictureQuality = 90;
// Commands refused while a page changes process are tried again this often, this many times.
constexpr uint32_t kRetryMs = 50;
// With kRetryMs this allows about 100 × 50 ms = 5 s of retries before a refused command's handler
// gets the kNotAttached error.
constexpr int kMaxRetries = 100;
// A close the engine answered but did not carry out is asked again after this long, this many
// times in all.
constexpr uint32_t kCloseCheckMs = 1000;
// Counted in Page::closeAttempts; after the fifth Target.closeTarget no more are sent, and the
// page stays Closing until its session detaches.
constexpr int kMaxCloseAttempts = 5;
// Compared exactly with the engine's error text in SendToPage, to tell a refusal worth retrying
// from any other error.
const char kNotAttached[] = "Not attached to an active page";
// Loaded into a developer-tools page once its proxy session to the inspected page exists (see
// OnSessionReady).
const char kDevToolsUrl[] = "devtools://devtools/bundled/devtools_app.html";

// The developer tools' page talks to its host, InspectorFrontendHost, which the engine gives it
// for a host that is not there: the host's sending of protocol messages is replaced, whenever a
// host is set, by a call that hands them to the program, which answers through the host's events.
const char kDevToolsHost[] = R"JS(
var send = function(message) { native('\u0001devtools', [message]); };
var host;
Object.defineProperty(self, 'InspectorFrontendHost', {
  configurable: true,
  get: function() { return host; },
  set: function(h) {
    if (h) { try { h.sendMessageToBackend = send; } catch (e) {} }
    host = h;
  }
});
)JS";

// Serializes on one line with non-ASCII characters written as UTF-8 rather than escaped;
// ForwardToDevTools builds the message text with it.
std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

// A missing or non-string member reads as "", so callers test for emptiness instead of checking
// types.
std::string Str(const Json::Value& v, const char* name) {
  const Json::Value& m = v[name];
  return m.isString() ? m.asString() : std::string();
}

// Chromium's log levels: 0 info, 1 warning, 2 error.
std::string LogLevelFor(int severity) {
  // Severities up to 2 give "0", 3 gives "1" and anything higher gives "2"; e.g. 1 → "0", 4 → "2".
  // The extra --v=1 for severity ≤ 1 is added separately in Initialize.
  if (severity <= 2) return "0";
  return severity == 3 ? "1" : "2";
}

// Made once per Initialize from two random_device draws (64 bits). OnPageMessage ignores
// bindingCalled events under any other name.
std::string NewBindingName() {
  std::random_device rd;
  char name[40];
  // Each %08x prints one 32-bit draw as eight hex digits, so the name is the fixed prefix plus 16
  // hex digits, which fits in 40 bytes.
  snprintf(name, sizeof name, "__zv_channel_%08x%08x", rd(), rd());
  return name;
}

// The UTF-8 of one code point; "" for a surrogate or out of range.
std::string Utf8Of(char32_t c) {
  // Lone surrogates and values above U+10FFFF have no UTF-8 form; the empty result makes Key drop
  // the character.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return std::string();
  // A code point above U+FFFF is split into a UTF-16 pair first: U+1F600 − 0x10000 = 0xF600, so
  // the high unit is 0xD800 + (0xF600 >> 10) = 0xD83D and the low unit is 0xDC00 + (0xF600 &
  // 0x3FF) = 0xDE00.
  return codepage::Utf16ToUtf8(c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c))
                                           : std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                                            static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))});
}

}  // namespace

// ---- CommandLine ----

namespace {
// Only a leading "--" is stripped, so "--lang" and "lang" name the same switch; a single dash
// stays part of the name.
std::string SwitchName(const std::string& name) { return name.rfind("--", 0) == 0 ? name.substr(2) : name; }
}  // namespace

// Stored with "--" put back, so HasSwitch and GetSwitchValue match whichever form was given.
void CommandLine::AppendSwitch(const std::string& name) { argv_.push_back("--" + SwitchName(name)); }

void CommandLine::AppendSwitchWithValue(const std::string& name, const std::string& value) {
  argv_.push_back("--" + SwitchName(name) + "=" + value);
}

// Matches a bare switch or one with a value; the "=" in the prefix keeps "--log" from matching
// "--log-level=…".
bool CommandLine::HasSwitch(const std::string& name) const {
  const std::string plain = "--" + SwitchName(name);
  for (const std::string& a : argv_)
    if (a == plain || a.rfind(plain + "=", 0) == 0) return true;
  return false;
}

// The first match wins; an absent switch and one given without a value both return "".
std::string CommandLine::GetSwitchValue(const std::string& name) const {
  const std::string prefix = "--" + SwitchName(name) + "=";
  for (const std::string& a : argv_)
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  return std::string();
}

// ---- Engine ----

Engine& Engine::Get() {
  // Created on first call; the initialization of a function-local static is thread-safe in C++11.
  static Engine* engine = new Engine();  // lives to the process's end: threads may still look
  return *engine;
}

// Before Initialize, bindingName_ is empty and Initialize builds the prelude itself. After it,
// prelude_ is rebuilt here, but pages already set up keep the script SetUpSession gave them.
void Engine::RegisterExtension(const std::string& name, const std::string& body) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  extensions_.emplace_back(name, body);
  if (!bindingName_.empty()) prelude_ = BuildPrelude(bindingName_, extensions_);
}

// A second call returns true without looking at its arguments; an empty cachePath fails before
// anything is started.
bool Engine::Initialize(const Settings& settings, std::shared_ptr<App> app, std::string* error) {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  if (initialized_) return true;
  if (settings.cachePath.empty()) {
    if (error) *error = "no profile folder";
    return false;
  }
  settings_ = settings;
  // A non-empty ZV_CHROMIUM replaces the configured executable, and the sandbox facts below are
  // then read from that program.
  if (const char* override = getenv("ZV_CHROMIUM"); override && *override) settings_.executable = override;
  app_ = std::move(app);

  // The argv for DevToolsPipe::Start; --remote-debugging-pipe makes the engine talk over
  // descriptors 3 and 4, as the pipe expects.
  std::vector<std::string> argv = {settings_.executable,
                                   "--headless=new",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + settings_.cachePath,
                                   "--no-startup-window",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   // Nothing may leave the machine on the engine's own account.
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-default-apps",
                                   "--disable-domain-reliability",
                                   "--disable-breakpad",
                                   "--no-pings",
                                   "--metrics-recording-only",
                                   "--password-store=basic",
                                   // A failed load is reloaded by the program's own rule only.
                                   "--disable-auto-reload",
                                   "--force-device-scale-factor=1",
                                   "--enable-logging=stderr",
                                   "--log-level=" + LogLevelFor(settings_.logSeverity)};
  // A non-null reason adds --no-sandbox and is handed to the app's OnSandboxOff before the engine
  // starts.
  const char* noSandbox = WhyNoSandbox(ReadSandboxFacts(settings_.executable));
  if (noSandbox) {
    argv.push_back("--no-sandbox");
    if (app_) app_->OnSandboxOff(noSandbox);
  }
  if (settings_.logSeverity <= 1) argv.push_back("--v=1");
  if (!settings_.locale.empty()) argv.push_back("--lang=" + settings_.locale);
  // The app gets an empty process type, and its switches are appended after the built-in ones.
  CommandLine fromApp;
  if (app_) app_->OnBeforeCommandLineProcessing(std::string(), fromApp);
  for (const std::string& a : fromApp.GetArgv()) argv.push_back(a);

  // ui_ is opened first because events arriving on the reader thread post client calls to it; if
  // it fails, nothing has been started yet.
  if (!ui_.Open()) {
    if (error) *error = "no window for the engine's callbacks";
    return false;
  }
  // If the log file can't be opened, logFd stays -1 and the engine's standard error goes nowhere;
  // Initialize does not fail over it.
  int logFd = -1;
  if (!settings_.logFile.empty())
    logFd = open(settings_.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::string why;
  bool started = pipe_.Start(
      argv, logFd, settings_.startTimeoutMs,
      [this](const std::string& m, const Json::Value& p, const std::string& s) { OnEvent(m, p, s); },
      [this](const std::string& reason) { OnClosed(reason); }, &why);
  // Closed whether or not Start succeeded; O_CLOEXEC keeps it out of any other child started
  // meanwhile.
  if (logFd >= 0) close(logFd);
  if (!started) {
    ui_.Close();
    if (error) *error = why;
    return false;
  }
  // OnPicture is the decoder's callback, called with a browser id; later_ runs the delayed retries
  // of SendToPage and SendClose.
  decoder_.Start([this](int id, PaintFramePtr f) { OnPicture(id, std::move(f)); });
  later_.Start();
  // Set with the lock held and before initialized_ becomes true, so neither CreateBrowser nor
  // OnEvent can set a page up with an empty name.
  bindingName_ = NewBindingName();
  initialized_ = true;
  // Browser ids restart at 1 with each Initialize.
  nextId_ = 1;
  // Every page the engine opens is held before it loads anything, until it is set up: pages of
  // ours get the channel first, pages opened by a page (popups) go without loading anything.
  Json::Value attach;
  // Targets attached this way arrive without a parent session, and OnTargetAttached pairs them
  // with CreateBrowser's pages through targets_ or unclaimed_.
  attach["autoAttach"] = true;
  attach["waitForDebuggerOnStart"] = true;
  attach["flatten"] = true;
  attach["filter"][0]["type"] = "page";
  pipe_.Send("Target.setAutoAttach", attach);
  // Nothing is saved behind the user's back: every download is refused (and reported).
  Json::Value downloads;
  downloads["behavior"] = "deny";
  downloads["eventsEnabled"] = true;
  pipe_.Send("Browser.setDownloadBehavior", downloads);
  // Clipboard state from an earlier run is replaced.
  clipboard_ = Clipboard();
  // Released so that other threads, the pipe's reader among them, are not held up while the app
  // runs. Extensions it registers meanwhile land in extensions_ and are taken up by the preludes
  // built just below.
  lock.unlock();
  if (app_) app_->OnWebKitInitialized();
  lock.lock();
  // The developer-tools prelude is the same extensions with the host script added last.
  prelude_ = BuildPrelude(bindingName_, extensions_);
  auto devtools = extensions_;
  devtools.emplace_back("developer tools host", kDevToolsHost);
  devToolsPrelude_ = BuildPrelude(bindingName_, devtools);
  return true;
}

bool Engine::IsInitialized() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return initialized_;
}

// initialized_ is cleared first under the lock, so OnEvent and OnClosed ignore anything after this
// and a second Shutdown returns at once.
void Engine::Shutdown() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!initialized_) return;
    initialized_ = false;
  }
  // Without the lock: the reader thread may be waiting for it.
  later_.Stop();
  // Stop calls no closed handler, and the pages below are dropped without FinishClose, so clients
  // get no DoClose or OnBeforeClose from a shutdown.
  pipe_.Stop(kStopGraceMs);
  decoder_.Stop();
  ui_.Close();
  // Pages are moved out under the lock and destroyed after it is released, so their clients and
  // browsers are let go without mutex_ held.
  std::map<int, Page> pages;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    pages.swap(pages_);
    targets_.clear();
    sessions_.clear();
    unclaimed_.clear();
    popups_.Clear();
    app_.reset();
  }
  pages.clear();
}

// Closed pages stay in pages_ but are not returned; every lookup by id goes through here, so late
// answers and events for a closed page are ignored.
Engine::Page* Engine::Find(int id) {
  auto it = pages_.find(id);
  return it == pages_.end() || it->second.phase == Phase::Closed ? nullptr : &it->second;
}

// *session is set whenever the session id is known, even when its page is closed and the result is
// null; OnEvent only uses it once the page is non-null.
Engine::Page* Engine::FindBySession(const std::string& sessionId, Session** session) {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return nullptr;
  *session = &it->second;
  return Find(it->second.browserId);
}

// Every client call goes through ui_'s queue rather than running on the pipe's reader thread.
void Engine::Post(std::function<void()> task) { ui_.Post(std::move(task)); }

template <typename F>
void Engine::PostToClient(Page& page, F call) {
  if (!page.client) return;
  Post([client = page.client, b = page.browser, call]() { call(*client, b); });
}

// Returns the browser id, or 0 when the engine is not running or the page to inspect (a non-zero
// inspectedId) is not found. A non-zero id is used as given; otherwise the next id is taken.
int Engine::CreateBrowser(std::shared_ptr<Client> client, int width, int height, const std::string& url,
                          int inspectedId, int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!initialized_ || !pipe_.IsOpen()) return 0;
  if (inspectedId && !Find(inspectedId)) return 0;
  if (!id) id = nextId_++;
  Page& page = pages_[id];
  page.browser = BrowserPtr(new Browser(id, inspectedId != 0));
  page.client = std::move(client);
  page.width = std::max(1, std::min(width, kMaxViewSide));
  page.height = std::max(1, std::min(height, kMaxViewSide));
  page.pendingUrl = url;
  page.inspectedId = inspectedId;
  Json::Value p;
  // Every target starts blank; the real address waits in pendingUrl until OnSessionReady, and
  // after that until the first commit's history reset is done.
  p["url"] = "about:blank";
  pipe_.Send("Target.createTarget", p, std::string(), [this, id](const Json::Value& r, const std::string& err) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Page* page = Find(id);
    if (!page) return;
    // A failed create finishes the page at once, so its client gets DoClose and OnBeforeClose
    // without ever getting OnAfterCreated.
    if (!err.empty() || !r["targetId"].isString()) {
      FinishClose(*page);
      return;
    }
    OnCreated(id, r["targetId"].asString());
  });
  return id;
}

// Called with the lock held from createTarget's answer, which has just found the page. The answer
// and the attachment event can come in either order: an earlier attachment waits in unclaimed_ and
// is set up here, while a later one finds the target in targets_.
void Engine::OnCreated(int id, const std::string& targetId) {
  Page* page = Find(id);
  page->targetId = targetId;
  targets_[targetId] = id;
  auto it = unclaimed_.find(targetId);
  if (it == unclaimed_.end()) return;  // its attachment comes later
  std::string session = it->second;
  unclaimed_.erase(it);
  sessions_[session] = Session{id, targetId, true, false, {}};
  SetUpSession(session, *page, true);
}

// Routes each attached session: children of a known session, targets of our own pages, popups, and
// anything else, which is parked in unclaimed_ until createTarget's answer names its page.
void Engine::OnTargetAttached(const Json::Value& params, const std::string& parentSession) {
  const std::string session = Str(params, "sessionId");
  const Json::Value& info = params["targetInfo"];
  const std::string targetId = Str(info, "targetId");
  const std::string type = Str(info, "type");
  if (session.empty() || targetId.empty()) return;
  if (!parentSession.empty()) {
    // A frame of another site (its own process) inside one of our pages, or something the
    // developer tools attached to.
    Session* parent = nullptr;
    Page* page = FindBySession(parentSession, &parent);
    if (!page) return;
    // Child sessions are never main, so their detaching does not close the page; they inherit the
    // proxy flag, so everything in the developer tools' tree is forwarded to them.
    sessions_[session] = Session{page->browser->GetIdentifier(), targetId, false, parent->devToolsProxy, {}};
    if (parent->devToolsProxy) return;  // the developer tools set it up themselves
    if (type == "iframe") {
      SetUpSession(session, *page, false);
    } else {
      // Other children get no setup but are released, since auto-attach holds them waiting for a
      // debugger.
      pipe_.Send("Runtime.runIfWaitingForDebugger", Json::Value(Json::objectValue), session);
    }
    return;
  }
  auto known = targets_.find(targetId);
  if (known != targets_.end()) {
    Page* page = Find(known->second);
    // A page that already has a main session ignores another attachment to its target.
    if (!page || !page->sessionId.empty()) return;
    sessions_[session] = Session{known->second, targetId, true, false, {}};
    SetUpSession(session, *page, true);
    return;
  }
  if (!Str(info, "openerId").empty()) {
    // A window a page opened (one of ours, or one being dropped): its opener already reported it
    // (Page.windowOpen). It goes without fetching anything, and its opener runs on.
    popups_.Drop(session, targetId);
    return;
  }
  // Kept until OnCreated learns which page owns this target.
  unclaimed_[targetId] = session;
}

// A session that was never recorded is passed to popups_, which handles the popups it dropped.
void Engine::OnTargetDetached(const Json::Value& params) {
  const std::string session = Str(params, "sessionId");
  auto it = sessions_.find(session);
  if (it == sessions_.end()) {
    popups_.Gone(session);
    return;
  }
  // Copied before erasing, because the map entry goes with the erase.
  Session s = it->second;
  sessions_.erase(it);
  Page* page = Find(s.browserId);
  if (!page) return;
  // Only the loss of the main session closes the page, whether a SendClose asked for it or the
  // engine closed the page by itself.
  if (s.main) {
    FinishClose(*page);
  } else if (session == page->proxySessionId) {
    page->proxySessionId.clear();
  }
}

// Domains, the binding and the new-document scripts are queued before runIfWaitingForDebugger
// releases the held target, and the pipe sends them in Send order, so the first document already
// has the prelude and the program world.
void Engine::SetUpSession(const std::string& session, Page& page, bool main) {
  const Json::Value none(Json::objectValue);
  pipe_.Send("Page.enable", none, session);
  pipe_.Send("Runtime.enable", none, session);
  pipe_.Send("Network.enable", none, session);
  Json::Value binding;
  binding["name"] = bindingName_;
  pipe_.Send("Runtime.addBinding", binding, session);
  Json::Value script;
  // Developer-tools pages get the prelude that includes the host script.
  script["source"] = page.inspectedId ? devToolsPrelude_ : prelude_;
  pipe_.Send("Page.addScriptToEvaluateOnNewDocument", script, session);
  Json::Value world;
  world["source"] = kProgramWorldScript;
  world["worldName"] = kProgramWorld;
  pipe_.Send("Page.addScriptToEvaluateOnNewDocument", world, session);
  Json::Value frames;
  frames["autoAttach"] = true;
  frames["waitForDebuggerOnStart"] = true;
  frames["flatten"] = true;
  frames["filter"][0]["type"] = "iframe";
  pipe_.Send("Target.setAutoAttach", frames, session);
  Json::Value chooser;  // a file field's chooser is the client's (Page.fileChooserOpened)
  chooser["enabled"] = true;
  pipe_.Send("Page.setInterceptFileChooserDialog", chooser, session);
  // Frames are released here; only the main session goes on to view setup.
  if (!main) {
    pipe_.Send("Runtime.runIfWaitingForDebugger", none, session);
    return;
  }
  // Only a main session is stored here; SendToPage, SetHidden and RestartScreencast all send on
  // it.
  page.sessionId = session;
  Json::Value metrics;
  metrics["width"] = page.width;
  metrics["height"] = page.height;
  metrics["deviceScaleFactor"] = 1;
  metrics["mobile"] = false;
  pipe_.Send("Emulation.setDeviceMetricsOverride", metrics, session);
  Json::Value focus;
  focus["enabled"] = true;
  pipe_.Send("Emulation.setFocusEmulationEnabled", focus, session);
  if (!page.hidden) StartScreencast(page);
  int id = page.browser->GetIdentifier();
  // The page becomes Ready once the release is answered, whatever the answer says.
  pipe_.Send("Runtime.runIfWaitingForDebugger", none, session,
             [this, id](const Json::Value&, const std::string&) { OnSessionReady(id); });
}

// Sends on the page's current main session. A kNotAttached refusal is retried after kRetryMs while
// attempt < kMaxRetries, unless the page has closed or changed session by then; any other answer,
// or the last refusal, goes to onResponse.
void Engine::SendToPage(Page& page, const std::string& method, Json::Value params,
                        DevToolsPipe::ResponseHandler onResponse, int attempt) {
  int id = page.browser->GetIdentifier();
  std::string session = page.sessionId;
  pipe_.Send(method, params, session,
             [this, id, session, method, params, onResponse, attempt](const Json::Value& r, const std::string& err) {
               if (err == kNotAttached && attempt < kMaxRetries) {
                 // The retry runs from later_, so it takes the lock itself; onResponse itself runs
                 // on the reader thread without it.
                 later_.RunLater(kRetryMs, [this, id, session, method, params, onResponse, attempt] {
                   std::lock_guard<std::recursive_mutex> lock(mutex_);
                   Page* page = Find(id);
                   if (page && page->sessionId == session) SendToPage(*page, method, params, onResponse, attempt + 1);
                 });
                 return;
               }
               if (onResponse) onResponse(r, err);
             });
}

// everyNthFrame 1 asks for every frame; going through SendToPage means a start during a process
// change is retried.
void Engine::StartScreencast(Page& page) {
  Json::Value p;
  p["format"] = "jpeg";
  p["quality"] = kPictureQuality;
  p["everyNthFrame"] = 1;
  SendToPage(page, "Page.startScreencast", p);
}

// Runs when runIfWaitingForDebugger is answered. Only a page still Creating moves on, so a closed
// page or a repeated answer changes nothing.
void Engine::OnSessionReady(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page || page->phase != Phase::Creating) return;
  page->phase = Phase::Ready;
  // The clipboard page gets neither OnAfterCreated nor a navigation.
  if (id == kClipboardPageId) {
    ClipboardPageReady();
    return;
  }
  PostToClient(*page, [](Client& c, const BrowserPtr& b) { c.OnAfterCreated(b); });
  // A Close asked for while Creating was deferred to this point, after OnAfterCreated, so the
  // client sees the creation before the close.
  if (page->closeAsked) {
    Close(id);
    return;
  }
  // A developer-tools page first needs a second session to the inspected page; it loads its
  // address only once that session exists.
  if (page->inspectedId) {
    Page* inspected = Find(page->inspectedId);
    if (!inspected || inspected->targetId.empty()) {
      Close(id);
      return;
    }
    Json::Value p;
    p["targetId"] = inspected->targetId;
    p["flatten"] = true;
    pipe_.Send("Target.attachToTarget", p, std::string(), [this, id](const Json::Value& r, const std::string&) {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      Page* devtools = Find(id);
      // If the attach fails, the developer-tools page stays on about:blank.
      if (!devtools || !r["sessionId"].isString()) return;
      devtools->proxySessionId = r["sessionId"].asString();
      // Owned by the developer-tools page and marked devToolsProxy: OnEvent forwards its events
      // there and FromDevTools accepts commands on it. It is not main, so its detaching only
      // clears proxySessionId.
      sessions_[devtools->proxySessionId] = Session{id, std::string(), false, true, {}};
      Navigate(id, kDevToolsUrl);
    });
    return;
  }
  // The swap leaves pendingUrl empty, so the address is loaded only once.
  std::string url;
  url.swap(page->pendingUrl);
  if (!url.empty()) Navigate(id, url);
}

// Runs on the reader thread. The page is looked up by the session the event came on, while the
// Target events concern another session and are handled whether or not that page exists; events
// with no session or of a closed page stop after that.
void Engine::OnEvent(const std::string& method, const Json::Value& params, const std::string& sessionId) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!initialized_) return;
  Session* session = nullptr;
  Page* page = sessionId.empty() ? nullptr : FindBySession(sessionId, &session);
  if (method == "Target.attachedToTarget") OnTargetAttached(params, sessionId);
  else if (method == "Target.detachedFromTarget") OnTargetDetached(params);
  else if (method == "Browser.downloadWillBegin") OnDownloadWillBegin(params);
  if (!page) return;
  if (session->devToolsProxy) {
    // Everything of the inspected page's second session belongs to the developer tools.
    Json::Value m(Json::objectValue);
    m["method"] = method;
    m["params"] = params;
    // The proxy session is the root of the developer tools' connection, so its own events carry no
    // sessionId, while events of its children keep theirs.
    if (sessionId != page->proxySessionId) m["sessionId"] = sessionId;
    ForwardToDevTools(*page, m);
    return;
  }
  // Attachment events of a page's own sessions were handled above and are not passed on as page
  // events.
  if (method == "Target.attachedToTarget" || method == "Target.detachedFromTarget") return;
  OnPageEvent(method, params, *page, *session, sessionId);
}

// A frame counts as the main one when its id equals the page's target id; its address then comes
// from mainUrl, which also follows in-document navigations.
FrameInfo Engine::Frame(const Page& page, const std::string& frameId) {
  FrameInfo f;
  f.id = frameId;
  f.isMain = frameId == page.targetId;
  auto it = page.frames.find(frameId);
  if (it != page.frames.end()) f.url = it->second.url;
  if (f.isMain) f.url = page.mainUrl;
  return f;
}

void Engine::OnPageEvent(const std::string& method, const Json::Value& params, Page& page, Session& session,
                         const std::string& sessionId) {
  // Frames that won't be shown are acknowledged at once; a shown frame goes to the decoder along
  // with sendAck.
  if (method == "Page.screencastFrame") {
    Json::Value ack;
    ack["sessionId"] = params["sessionId"];
    std::string s = sessionId;
    auto sendAck = [this, ack, s]() { pipe_.Send("Page.screencastFrameAck", ack, s); };
    if (!session.main || page.hidden || !params["data"].isString()) {
      sendAck();
      return;
    }
    // Pictures are encoded side by side, so an older one may come after a newer one (a page
    // shown again, a resize): it would stand in for what the page shows now.
    const Json::Value& made = params["metadata"]["timestamp"];
    // E.g. once a picture stamped 10.5 is kept, a later-arriving one stamped 10.2 is acknowledged
    // and dropped. Frames without a numeric stamp are passed on unchecked.
    if (made.isNumeric()) {
      if (made.asDouble() < page.newestPictureTime) {
        sendAck();
        return;
      }
      page.newestPictureTime = made.asDouble();
    }
    decoder_.Put(page.browser->GetIdentifier(), params["data"].asString(), MonotonicMs(), sendAck);
    return;
  }
  if (method == "Runtime.bindingCalled") {
    OnPageMessage(page, session, params);
    return;
  }
  if (method == "Runtime.executionContextCreated") {
    const Json::Value& c = params["context"];
    // Default worlds are recorded per session with origin and frame, so OnPageMessage can place a
    // binding call; the program's isolated world is recorded per frame for the main session only.
    const Json::Value& aux = c["auxData"];
    // Only the page's own world: scripts of the engine's isolated worlds do not speak for it.
    if (c["id"].isInt() && aux["isDefault"].isBool() && aux["isDefault"].asBool())
      session.contexts[c["id"].asInt()] = Context{Str(c, "origin"), Str(aux, "frameId")};
    else if (c["id"].isInt() && session.main && Str(aux, "type") == "isolated" && Str(c, "name") == kProgramWorld)
      page.programWorlds[Str(aux, "frameId")] = c["id"].asInt();
    return;
  }
  if (method == "Runtime.executionContextDestroyed") {
    if (!params["executionContextId"].isInt()) return;
    // A destroyed context leaves both maps; programWorlds is only searched for the main session,
    // the only one that fills it.
    const int gone = params["executionContextId"].asInt();
    session.contexts.erase(gone);
    for (auto it = page.programWorlds.begin(); session.main && it != page.programWorlds.end();)
      it = it->second == gone ? page.programWorlds.erase(it) : std::next(it);
    return;
  }
  if (method == "Runtime.executionContextsCleared") {
    session.contexts.clear();
    if (session.main) page.programWorlds.clear();
    return;
  }
  // A new load resets the failure flag and status, so OnLoadEnd reports this load's values.
  if (method == "Page.frameStartedLoading") {
    FrameLoad& f = page.frames[Str(params, "frameId")];
    f.failed = false;
    f.status = 0;
    return;
  }
  if (method == "Network.requestWillBeSent") {
    // Document requests are kept by request id so that the frame and address can be found again
    // when a request fails by id alone.
    if (Str(params, "type") == "Document")
      page.documentRequests[Str(params, "requestId")] = {Str(params, "frameId"), Str(params["request"], "url")};
    return;
  }
  if (method == "Network.responseReceived") {
    if (Str(params, "type") != "Document") return;
    const Json::Value& status = params["response"]["status"];
    // A frame keeps status 0 when no document response arrived.
    if (status.isNumeric()) page.frames[Str(params, "frameId")].status = status.asInt();
    return;
  }
  if (method == "Network.loadingFailed") {
    if (Str(params, "type") != "Document") return;
    auto it = page.documentRequests.find(Str(params, "requestId"));
    if (it == page.documentRequests.end()) return;
    std::string frameId = it->second.frameId;
    std::string url = it->second.url;
    page.documentRequests.erase(it);
    FrameLoad& f = page.frames[frameId];
    f.failed = true;
    const std::string text = Str(params, "errorText");
    int code = NetErrorCode(text);
    // A canceled load that maps to the generic ERR_FAILED is reported as ERR_ABORTED.
    if (params["canceled"].isBool() && params["canceled"].asBool() && code == ERR_FAILED) code = ERR_ABORTED;
    FrameInfo frame = Frame(page, frameId);
    PostToClient(page, [frame, code, text, url](Client& c, const BrowserPtr& b) {
      c.OnLoadError(b, frame, code, text, url);
    });
    return;
  }
  if (method == "Network.loadingFinished") {
    // A finished request is forgotten; a failed one is removed in the loadingFailed branch.
    page.documentRequests.erase(Str(params, "requestId"));
    return;
  }
  if (method == "Page.frameNavigated") {
    const Json::Value& fr = params["frame"];
    const std::string frameId = Str(fr, "id");
    // A new document: the choosers of the old one go (of every frame, for the main frame's).
    if (!frameId.empty()) DropChoosers(page, frameId == page.targetId ? std::string() : frameId);
    FrameLoad& f = page.frames[frameId];
    f.committed = true;
    // An error page stands for the address that failed.
    f.url = Str(fr, "unreachableUrl").empty() ? Str(fr, "url") : Str(fr, "unreachableUrl");
    if (frameId == page.targetId) {
      page.mainUrl = f.url;
      if (page.firstCommit) {
        // The blank page every page starts on is not part of its history (and a page whose
        // history holds one entry may close itself). The history is read once the reset is
        // done: a refused reset is sent again later, and a read before it would keep the
        // blank page.
        // A load asked for meanwhile waits for it, or the reset would take its page away.
        page.firstCommit = false;
        // While this is set, Navigate keeps the address in pendingUrl, and the reset's answer
        // loads it.
        page.historyResetPending = true;
        int id = page.browser->GetIdentifier();
        SendToPage(page, "Page.resetNavigationHistory", Json::Value(Json::objectValue),
                   [this, id](const Json::Value&, const std::string&) {
                     std::lock_guard<std::recursive_mutex> lock(mutex_);
                     Page* page = Find(id);
                     if (!page) return;
                     page->historyResetPending = false;
                     RefreshHistory(*page);
                     std::string url;
                     url.swap(page->pendingUrl);
                     if (!url.empty()) Navigate(id, url);
                   });
      } else {
        RefreshHistory(page);
      }
    }
    FrameInfo frame = Frame(page, frameId);
    PostToClient(page, [frame](Client& c, const BrowserPtr& b) { c.OnLoadStart(b, frame); });
    return;
  }
  if (method == "Page.navigatedWithinDocument") {
    if (Str(params, "frameId") == page.targetId) {
      page.mainUrl = Str(params, "url");
      RefreshHistory(page);
    }
    return;
  }
  if (method == "Page.frameStoppedLoading") {
    const std::string frameId = Str(params, "frameId");
    // A Closing page is asked to close again when its main frame stops loading, since a close sent
    // during the load may have been lost (see SendClose).
    if (frameId == page.targetId && page.phase == Phase::Closing) SendClose(page);
    auto it = page.frames.find(frameId);
    // Clearing committed means only the first stop after a commit reports OnLoadEnd; a failed load
    // reports nothing here, because OnLoadError already covered it.
    if (it == page.frames.end() || !it->second.committed) return;
    FrameLoad& f = it->second;
    f.committed = false;
    if (f.failed) return;
    FrameInfo frame = Frame(page, frameId);
    int status = f.status;
    // A page that is still once loaded may have sent its last picture before a process change
    // or a resize: it sends the current one again.
    if (frame.isMain) RestartScreencast(page);
    PostToClient(page, [frame, status](Client& c, const BrowserPtr& b) { c.OnLoadEnd(b, frame, status); });
    return;
  }
  if (method == "Page.frameDetached") {
    const std::string frameId = Str(params, "frameId");
    // The frame's load state is forgotten and its choosers dropped.
    page.frames.erase(frameId);
    if (!frameId.empty()) DropChoosers(page, frameId);
    return;
  }
  if (method == "Page.windowOpen") {
    std::string url = Str(params, "url");
    // Only the opener's client hears of the popup; the popup's own target is dropped when it
    // attaches.
    const bool userGesture = params["userGesture"].isBool() && params["userGesture"].asBool();
    PostToClient(page, [url, userGesture](Client& c, const BrowserPtr& b) { c.OnBeforePopup(b, url, userGesture); });
    return;
  }
  if (method == "Page.fileChooserOpened") {
    OnFileChooserOpened(page, params, sessionId);
    return;
  }
  if (method == "Page.javascriptDialogOpening" || method == "Page.javascriptDialogClosed") {
    // Dialog events of child sessions are ignored.
    if (session.main) OnDialogEvent(method, params, page);
    return;
  }
}

// Accepted only under this run's binding name and from a context this session recorded as a
// default world, so calls from isolated worlds or unknown contexts are ignored, as are payloads
// that fail to parse.
void Engine::OnPageMessage(Page& page, Session& session, const Json::Value& params) {
  if (Str(params, "name") != bindingName_ || !params["executionContextId"].isInt()) return;
  auto ctx = session.contexts.find(params["executionContextId"].asInt());
  if (ctx == session.contexts.end()) return;
  PageMessage m;
  if (!ParsePageMessage(Str(params, "payload"), &m)) return;
  const bool mainFrame = ctx->second.frameId == page.targetId;
  switch (m.kind) {
    case PageMessage::Kind::Call: {
      // Only a developer-tools page's main frame, with exactly one string argument, reaches
      // FromDevTools.
      if (m.call.name == "\x01" "devtools") {
        if (page.inspectedId && mainFrame && m.call.args.size() == 1 && m.call.args[0].IsString())
          FromDevTools(page, m.call.args[0].text);
        return;
      }
      if (m.call.name == kCopiedCall) {
        OnPageCopied(page);
        return;
      }
      // Origin and frame come from the engine's record of the context, not from the page's
      // payload.
      m.call.origin = ctx->second.origin;
      m.call.frameId = ctx->second.frameId;
      m.call.mainFrame = mainFrame;
      PageCall call = std::move(m.call);
      PostToClient(page, [call](Client& c, const BrowserPtr& b) { c.OnPageCall(b, call); });
      return;
    }
    case PageMessage::Kind::Title: {
      if (!mainFrame) return;
      // An empty title is reported as the page's address.
      std::string title = m.title.empty() ? page.mainUrl : m.title;
      PostToClient(page, [title](Client& c, const BrowserPtr& b) { c.OnTitleChange(b, title); });
      return;
    }
    case PageMessage::Kind::Menu: {
      ContextMenuParams menu = m.menu;
      // The place is where the user's right button went down; the page knows only its frame's.
      if (page.rightPressSeen) {
        menu.x = page.rightX;
        menu.y = page.rightY;
      } else if (!mainFrame) {
        return;
      }
      page.rightPressSeen = false;
      menu.pageUrl = page.mainUrl;
      PostToClient(page, [menu](Client& c, const BrowserPtr& b) { c.OnContextMenu(b, menu); });
      return;
    }
  }
}

// Keeps only the newest picture. While a paint task is posted, newer pictures replace it without
// posting another task, so a slow UI thread skips pictures instead of queueing them.
void Engine::OnPicture(int id, PaintFramePtr frame) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page || page->hidden) return;
  page->newestPicture = std::move(frame);
  if (page->paintPosted) return;
  page->paintPosted = true;
  Post([this, id] {
    std::shared_ptr<Client> client;
    BrowserPtr b;
    PaintFramePtr picture;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      Page* page = Find(id);
      if (!page) return;
      page->paintPosted = false;
      picture = std::move(page->newestPicture);
      client = page->client;
      b = page->browser;
    }
    // OnPaint runs without the lock held.
    if (client && picture) client->OnPaint(b, picture);
  });
}

// Reads may be answered out of order (a refused one is sent again later): only the newest counts.
void Engine::RefreshHistory(Page& page) {
  // E.g. with reads 3 and 4 in flight, if 4 answers first, the late answer to read 3 no longer
  // matches historyReads and is ignored. Entries without an integer id are stored as -1.
  int id = page.browser->GetIdentifier();
  const int read = ++page.historyReads;
  SendToPage(page, "Page.getNavigationHistory", Json::Value(Json::objectValue),
             [this, id, read](const Json::Value& r, const std::string& err) {
               std::lock_guard<std::recursive_mutex> lock(mutex_);
               Page* page = Find(id);
               if (!page || page->historyReads != read || !err.empty() || !r["currentIndex"].isInt() ||
                   !r["entries"].isArray())
                 return;
               page->historyIndex = r["currentIndex"].asInt();
               page->historyIds.clear();
               for (const Json::Value& e : r["entries"]) page->historyIds.push_back(e["id"].isInt() ? e["id"].asInt() : -1);
             });
}

// Returns at once for a closed page. The page stays in pages_ as Closed, so Find no longer returns
// it.
void Engine::FinishClose(Page& page) {
  if (page.phase == Phase::Closed) return;
  DropDialog(page);
  DropChoosers(page, std::string());
  page.phase = Phase::Closed;
  int id = page.browser->GetIdentifier();
  decoder_.Drop(id);
  if (!page.targetId.empty()) targets_.erase(page.targetId);
  // All of the page's sessions (main, frames and proxy) are removed, so later events on them find
  // no page.
  for (auto it = sessions_.begin(); it != sessions_.end();)
    it = it->second.browserId == id ? sessions_.erase(it) : std::next(it);
  if (!page.proxySessionId.empty()) {
    Json::Value p;
    p["sessionId"] = page.proxySessionId;
    // Detaching the proxy session stops the inspected page's events from going to closed developer
    // tools.
    pipe_.Send("Target.detachFromTarget", p);
  }
  if (page.client) {
    // DoClose and then OnBeforeClose, on the UI thread.
    Post([client = page.client, b = page.browser] {
      client->DoClose(b);
      client->OnBeforeClose(b);
    });
  }
  // The posted task holds its own copy of the client; the page lets go of its copy, and of any
  // waiting picture, here.
  page.client.reset();
  page.newestPicture.reset();
  // The developer tools of a page close with it.
  for (auto& other : pages_)
    if (other.second.inspectedId == id && other.second.phase != Phase::Closed) Close(other.first);
}

// Runs on the reader thread when the connection ends other than through Stop. The app's
// OnEngineFailed is posted first, then every open page is finished and its client's close calls
// are posted after it.
void Engine::OnClosed(const std::string& reason) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!initialized_) return;
  if (app_) Post([app = app_, reason] { app->OnEngineFailed(reason); });
  for (auto& p : pages_) FinishClose(p.second);
}

// ---- the developer tools' connection ----

void Engine::FromDevTools(Page& devtools, const std::string& message) {
  // The message must parse as an object with an integer id and a string method, be no larger than
  // kMaxPayloadBytes, and arrive after the proxy session exists; anything else is dropped
  // unanswered.
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  Json::Value m;
  std::string errors;
  if (message.size() > kMaxPayloadBytes ||
      !reader->parse(message.data(), message.data() + message.size(), &m, &errors) || !m.isObject() ||
      !m["id"].isIntegral() || !m["method"].isString() || devtools.proxySessionId.empty())
    return;
  // A message without a sessionId is for the developer tools' root connection, which is the proxy
  // session.
  std::string session = m["sessionId"].isString() ? m["sessionId"].asString() : devtools.proxySessionId;
  // Only sessions of the developer tools' own tree: never the program's own sessions.
  auto s = sessions_.find(session);
  if (s == sessions_.end() || !s->second.devToolsProxy || s->second.browserId != devtools.browser->GetIdentifier())
    return;
  // The caller's id is echoed back as sent; the pipe's own command ids are separate.
  Json::Value callerId = m["id"];
  bool root = !m["sessionId"].isString();
  int id = devtools.browser->GetIdentifier();
  pipe_.Send(m["method"].asString(), m["params"].isObject() ? m["params"] : Json::Value(Json::objectValue), session,
             [this, id, callerId, root, session](const Json::Value& result, const std::string& error) {
               std::lock_guard<std::recursive_mutex> lock(mutex_);
               Page* devtools = Find(id);
               if (!devtools) return;
               Json::Value answer(Json::objectValue);
               answer["id"] = callerId;
               if (!root) answer["sessionId"] = session;
               if (error.empty()) {
                 // A null result is answered as {}.
                 answer["result"] = result.isNull() ? Json::Value(Json::objectValue) : result;
               } else {
                 // The pipe's handler gets only the error's message, so every error is answered
                 // with this one code.
                 answer["error"]["code"] = -32000;
                 answer["error"]["message"] = error;
               }
               ForwardToDevTools(*devtools, answer);
             });
}

// The message is serialized, then serialized again as a JSON string, giving a quoted and escaped
// literal for the expression; e.g. {"id":1} becomes "{\"id\":1}". The check on events skips
// delivery until the host has them.
void Engine::ForwardToDevTools(Page& devtools, const Json::Value& message) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  std::string text = Json::writeString(w, Json::Value(Compact(message)));
  Json::Value p;
  p["expression"] =
      "InspectorFrontendHost.events && InspectorFrontendHost.events.dispatchEventToListeners('dispatchMessage', " +
      text + ")";
  SendToPage(devtools, "Runtime.evaluate", p);
}

// ---- Browser methods ----

bool Engine::IsValid(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(id) != nullptr;
}

std::string Engine::MainFrameUrl(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  return page ? page->mainUrl : std::string();
}

// A negative index means no history read has arrived yet. E.g. with index 1 of 3 entries, back (0)
// and forward (2) are allowed, but forward from index 2 (3) is not.
bool Engine::CanGo(int id, int step) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page || page->historyIndex < 0) return false;
  int to = page->historyIndex + step;
  return to >= 0 && to < static_cast<int>(page->historyIds.size());
}

// The entry ids come from the most recent history read.
void Engine::Go(int id, int step) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!CanGo(id, step)) return;
  Page* page = Find(id);
  Json::Value p;
  p["entryId"] = page->historyIds[static_cast<size_t>(page->historyIndex + step)];
  Command(id, "Page.navigateToHistoryEntry", p);
}

void Engine::Navigate(int id, const std::string& url) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page) return;
  // Loads asked for before the page is Ready or while its history reset is pending are held, and
  // only the latest address is kept.
  if (page->phase == Phase::Creating || page->historyResetPending) {
    page->pendingUrl = url;
    return;
  }
  Json::Value p;
  p["url"] = url;
  SendToPage(*page, "Page.navigate", p);
}

void Engine::Command(int id, const std::string& method, Json::Value params) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  // Only Ready pages take commands; ones sent while Creating or Closing are dropped.
  if (!page || page->phase != Phase::Ready) return;
  SendToPage(*page, method, std::move(params));
}

void Engine::Close(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  // A close of a Creating page is deferred to OnSessionReady, and a second close while Closing is
  // ignored.
  if (!page) return;
  if (page->phase == Phase::Creating) {
    page->closeAsked = true;
    return;
  }
  if (page->phase == Phase::Closing) return;
  page->phase = Phase::Closing;
  SendClose(*page);
}

// The engine answers a close with success even when it does not carry it out: a close that
// reaches the page while a load commits goes to the document being replaced and is lost with it.
// The close ends only when the page's session goes (Target.detachedFromTarget); until then it is
// asked again once the page has stopped loading, and after a while in any case.
void Engine::SendClose(Page& page) {
  // Each answer schedules a check after kCloseCheckMs, which resends only if no other attempt has
  // been made since, e.g. one sent from frameStoppedLoading; so only the newest attempt keeps a
  // check chain going.
  if (page.phase != Phase::Closing || page.closeAttempts >= kMaxCloseAttempts) return;
  const int attempt = ++page.closeAttempts;
  const int id = page.browser->GetIdentifier();
  Json::Value p;
  p["targetId"] = page.targetId;
  pipe_.Send("Target.closeTarget", p, std::string(), [this, id, attempt](const Json::Value&, const std::string&) {
    later_.RunLater(kCloseCheckMs, [this, id, attempt] {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      Page* page = Find(id);
      if (page && page->closeAttempts == attempt) SendClose(*page);
    });
  });
}

void Engine::Resize(int id, int width, int height) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page) return;
  width = std::max(1, std::min(width, kMaxViewSide));
  height = std::max(1, std::min(height, kMaxViewSide));
  // An unchanged size, after clamping, does nothing.
  if (width == page->width && height == page->height) return;
  page->width = width;
  page->height = height;
  // A page that is not Ready only keeps the size; SetUpSession sends page.width and page.height
  // when it sets the session up.
  if (page->phase != Phase::Ready) return;
  Json::Value metrics;
  metrics["width"] = width;
  metrics["height"] = height;
  metrics["deviceScaleFactor"] = 1;
  metrics["mobile"] = false;
  // A page that does not change after a resize may send no new picture; a new start of the
  // pictures always sends the current one. It waits for the new size to be in place.
  SendToPage(*page, "Emulation.setDeviceMetricsOverride", metrics,
             [this, id](const Json::Value&, const std::string&) {
               std::lock_guard<std::recursive_mutex> lock(mutex_);
               if (Page* page = Find(id)) RestartScreencast(*page);
             });
}

// The start waits for the stop's answer, so that no stop can come after it.
void Engine::RestartScreencast(Page& page) {
  // Nothing happens for a hidden page or one without a main session; SetHidden and SetUpSession
  // start the pictures for those.
  if (page.hidden || page.sessionId.empty()) return;
  int id = page.browser->GetIdentifier();
  pipe_.Send("Page.stopScreencast", Json::Value(Json::objectValue), page.sessionId,
             [this, id](const Json::Value&, const std::string&) {
               std::lock_guard<std::recursive_mutex> lock(mutex_);
               Page* page = Find(id);
               // A page hidden while the stop was in flight is not restarted.
               if (page && !page->hidden) StartScreencast(*page);
             });
}

void Engine::SetHidden(int id, bool hidden) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page || page->hidden == hidden) return;
  page->hidden = hidden;
  // Without a session only the flag changes; SetUpSession starts pictures only for a page that is
  // not hidden.
  if (page->sessionId.empty()) return;
  if (hidden) {
    // Not sent again when refused: pictures of a hidden page are dropped anyway.
    pipe_.Send("Page.stopScreencast", Json::Value(Json::objectValue), page->sessionId);
    // Pictures still waiting in the decoder, and the one waiting for paint, are dropped.
    decoder_.Drop(id);
    page->newestPicture.reset();
  } else {
    StartScreencast(*page);
  }
}

void Engine::Mouse(int id, Json::Value params, bool rightPress, int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page || page->phase != Phase::Ready) return;
  // The press's place is kept for the next context menu (see OnPageMessage).
  if (rightPress) {
    page->rightPressSeen = true;
    page->rightX = x;
    page->rightY = y;
  }
  SendInput(*page, "Input.dispatchMouseEvent", std::move(params));
}

void Engine::Key(int id, const KeyEvent& event) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Page* page = Find(id);
  if (!page || page->phase != Phase::Ready) return;
  std::string text;
  // Char events carry UTF-16 units, so a pair's halves arrive in two events and are joined here. A
  // low half with no high half before it is dropped, and so is a high half followed by any other
  // char event; non-char events are sent with empty text.
  if (event.type == KEYEVENT_CHAR) {
    char16_t c = event.character;
    if (c >= 0xD800 && c <= 0xDBFF) {  // the first half of a pair: wait for the second
      page->highSurrogate = c;
      return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
      char16_t high = page->highSurrogate;
      page->highSurrogate = 0;
      if (!high) return;
      // E.g. high 0xD83D and low 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      text = Utf8Of(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (c - 0xDC00));
    } else {
      page->highSurrogate = 0;
      text = Utf8Of(c);
    }
    if (text.empty()) return;
  }
  SendInput(*page, "Input.dispatchKeyEvent", KeyParams(event, text));
}

// ---- the interface of browser.h ----

void RegisterExtension(const std::string& name, const std::string& body) {
  Engine::Get().RegisterExtension(name, body);
}
int ExecuteProcess(int, char**, App*) { return -1; }
bool Initialize(const Settings& settings, std::shared_ptr<App> app, std::string* error) {
  return Engine::Get().Initialize(settings, std::move(app), error);
}
bool IsInitialized() { return Engine::Get().IsInitialized(); }
void Shutdown() { Engine::Get().Shutdown(); }
int CreateBrowser(std::shared_ptr<Client> client, int width, int height, const std::string& url) {
  // Browsers made through this interface are never developer tools: inspectedId is 0 and the next
  // id is taken.
  return Engine::Get().CreateBrowser(std::move(client), width, height, url, 0);
}

Browser::~Browser() = default;
bool Browser::IsValid() const { return Engine::Get().IsValid(id_); }
std::string Browser::GetMainFrameURL() const { return Engine::Get().MainFrameUrl(id_); }
bool Browser::CanGoBack() const { return Engine::Get().CanGo(id_, -1); }
bool Browser::CanGoForward() const { return Engine::Get().CanGo(id_, 1); }
void Browser::GoBack() { Engine::Get().Go(id_, -1); }
void Browser::GoForward() { Engine::Get().Go(id_, 1); }
void Browser::LoadURL(const std::string& url) { Engine::Get().Navigate(id_, url); }
// Goes through Command, so a reload of a page that is not Ready is dropped.
void Browser::Reload() { Engine::Get().Command(id_, "Page.reload"); }
void Browser::ReloadIgnoreCache() {
  Json::Value p;
  p["ignoreCache"] = true;
  Engine::Get().Command(id_, "Page.reload", p);
}
void Browser::StopLoad() { Engine::Get().Command(id_, "Page.stopLoading"); }
void Browser::ExecuteJavaScript(const std::string& code) {
  Json::Value p;
  p["expression"] = code;
  Engine::Get().Command(id_, "Runtime.evaluate", p);
}
void Browser::CloseBrowser(bool) { Engine::Get().Close(id_); }
int Browser::ShowDevTools(std::shared_ptr<Client> client, int width, int height) {
  // With devTools_ set, nothing is created and 0 is returned, as for a failed CreateBrowser.
  if (devTools_) return 0;
  return Engine::Get().CreateBrowser(std::move(client), width, height, std::string(), id_);
}
void Browser::WasResized(int width, int height) { Engine::Get().Resize(id_, width, height); }
void Browser::WasHidden(bool hidden) { Engine::Get().SetHidden(id_, hidden); }
void Browser::SendMouseMoveEvent(const MouseEvent& e, bool leave) {
  Engine::Get().Mouse(id_, MouseMoveParams(e, leave), false, 0, 0);
  // PointerAt gets !leave as its last argument, so a leave event passes false.
  Engine::Get().PointerAt(id_, e.x, e.y, !leave);
}
void Browser::SendMouseClickEvent(const MouseEvent& e, MouseButton button, bool mouseUp, int clickCount) {
  // Only the press of the right button passes its place on to Mouse.
  Engine::Get().Mouse(id_, MouseClickParams(e, button, mouseUp, clickCount), button == MBT_RIGHT && !mouseUp, e.x,
                      e.y);
}
void Browser::SendMouseWheelEvent(const MouseEvent& e, int deltaX, int deltaY) {
  Engine::Get().Mouse(id_, MouseWheelParams(e, deltaX, deltaY), false, 0, 0);
}
void Browser::SendKeyEvent(const KeyEvent& e) { Engine::Get().Key(id_, e); }
void Browser::ImeSetComposition(const std::string& text, int selectionStart, int selectionEnd) {
  Json::Value p;
  p["text"] = text;
  p["selectionStart"] = selectionStart;
  p["selectionEnd"] = selectionEnd;
  Engine::Get().Input(id_, "Input.imeSetComposition", p);
}
void Browser::ImeCommitText(const std::string& text) {
  Json::Value p;
  p["text"] = text;
  Engine::Get().Input(id_, "Input.insertText", p);
}
// A cancel is sent as an empty composition.
void Browser::ImeCancelComposition() { ImeSetComposition(std::string(), 0, 0); }
void Browser::SetClipboardText(const std::string& text) { Engine::Get().SetClipboardText(id_, text); }
void Browser::SetChooserFiles(int requestId, const std::vector<std::string>& paths) {
  Engine::Get().SetChooserFiles(id_, requestId, paths);
}

}  // namespace browser
