// What the engine sends the browser layer over its protocol pipe, after the framing: answers to
// the layer's commands and events (pages attached with their target info, loads, navigation
// history, pictures, page messages...). The layer runs for real; the engine is this program: it
// starts itself as the engine's process, which only relays the pipe's two directions over a
// socket, and plays the engine from here. It answers the commands that set a page up, and keeps
// the history reads and resets for the input to answer.
//
// An input is messages separated by NUL bytes, each sent as the engine would send it; "$S" and
// "$T" stand for the page's session and target, "$ID" for the newest command still unanswered.
// After the messages, an event that only the layer's own handling of it can answer (a window
// opened by a second page of ours, which the layer closes at once) shows that the layer took
// every message; the page's history is then used (back, forward), and a page that closed is
// opened again. Whatever the messages, nothing faults and the layer keeps going.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"

namespace {

constexpr const char* kRelayEnv = "ZV_FUZZ_DEVTOOLS_SOCKET";
constexpr uint32_t kHangMs = 20000;  // a layer that takes longer than this has hung

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The engine's process: the pipe's descriptors 3 (commands) and 4 (answers and events) joined to
// the socket that the fuzzing process listens on.
[[noreturn]] void Relay(const char* path) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path);
  if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
  char buffer[1 << 16];
  pollfd fds[2] = {{3, POLLIN, 0}, {s, POLLIN, 0}};
  while (poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0 || !WriteAll(i == 0 ? s : 4, buffer, static_cast<size_t>(n))) _exit(0);
    }
  }
  _exit(0);
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

class Client : public browser::Client {
 public:
  void OnAfterCreated(const browser::BrowserPtr& b) override { created = b; }
  void OnBeforeClose(const browser::BrowserPtr&) override { closed = true; }
  browser::BrowserPtr created;
  bool closed = false;
};

// The engine, played from the fuzzing process.
class Engine {
 public:
  bool Start() {
    char folder[] = "/tmp/zv-devtools-fuzz-XXXXXX";
    if (!mkdtemp(folder)) return false;
    folder_ = folder;
    // The engine's process ends with the socket when this process ends; its folder goes then.
    static std::string removeAtExit = folder_;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    if (!getenv("ZV_RUNTIME_DIR")) setenv("ZV_RUNTIME_DIR", folder, 1);
    const std::string path = folder_ + "/engine";
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0) return false;
    setenv(kRelayEnv, path.c_str(), 1);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    browser::Settings settings;
    settings.cachePath = folder_ + "/cachedata";
    settings.executable = self;
    std::string error;
    if (!browser::Initialize(settings, nullptr, &error)) {
      fprintf(stderr, "the layer did not start: %s\n", error.c_str());
      return false;
    }
    unsetenv(kRelayEnv);
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(kHangMs)) != 1) return false;
    socket_ = accept(listener_, nullptr, nullptr);
    if (socket_ < 0) return false;
    std::random_device rd;
    syncTarget_ = "sync-" + std::to_string(rd()) + std::to_string(rd());
    syncPage_ = OpenPage(syncTarget_);
    return syncPage_ && NewFuzzPage();
  }

  void Run(const std::string& input) {
    // Reads the last input left unanswered get an empty answer, so none waits for ever.
    for (int id : pending_) Answer(id, Json::Value(Json::objectValue));
    pending_.clear();
    for (size_t start = 0; start <= input.size();) {
      size_t end = input.find('\0', start);
      if (end == std::string::npos) end = input.size();
      const std::string message = input.substr(start, end - start);
      // "$ID" names the newest command that the messages before it led to.
      if (message.find("$ID") != std::string::npos) Sync();
      if (!message.empty()) Send(Expand(message));
      start = end + 1;
    }
    Sync();
    if (page_) {
      if (page_->CanGoBack()) page_->GoBack();
      if (page_->CanGoForward()) page_->GoForward();
      page_->GetMainFrameURL();
    }
    PumpMessages();
    if (!page_ || !page_->IsValid()) NewFuzzPage();
  }

 private:
  // Returns once the layer has taken every message sent so far (and sent the commands they led
  // to): it closes the window a page of ours opened only when it comes to that message.
  void Sync() {
    const std::string target = "opened-" + std::to_string(++syncs_);
    Json::Value p;
    p["sessionId"] = "opened-session-" + std::to_string(syncs_);
    p["targetInfo"]["targetId"] = target;
    p["targetInfo"]["type"] = "page";
    p["targetInfo"]["openerId"] = syncTarget_;
    Event("Target.attachedToTarget", p);
    if (!Wait([&] { return closedTarget_ == target; })) {
      fprintf(stderr, "the layer stopped taking the engine's messages\n");
      abort();
    }
  }

  // "$S", "$T" and "$ID" replaced.
  std::string Expand(std::string text) const {
    const std::string id = pending_.empty() ? "0" : std::to_string(pending_.back());
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"$ID", id}, {"$S", session_}, {"$T", target_}}) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    }
    return text;
  }

  void Send(const std::string& message) {
    std::string framed = message;
    framed.push_back('\0');
    if (!WriteAll(socket_, framed.data(), framed.size())) abort();
  }
  void Event(const std::string& method, const Json::Value& params, const std::string& session = std::string()) {
    Json::Value m;
    m["method"] = method;
    m["params"] = params;
    if (!session.empty()) m["sessionId"] = session;
    Send(Compact(m));
  }
  void Answer(int id, const Json::Value& result) {
    Json::Value m;
    m["id"] = id;
    m["result"] = result;
    Send(Compact(m));
  }

  // Takes the layer's commands that have come, waiting up to waitMs for the first.
  void Read(int waitMs) {
    pollfd p{socket_, POLLIN, 0};
    while (poll(&p, 1, waitMs) == 1) {
      char buffer[1 << 16];
      ssize_t n = read(socket_, buffer, sizeof buffer);
      if (n <= 0) {
        fprintf(stderr, "the layer closed the engine's pipe\n");
        abort();
      }
      inbox_.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = inbox_.find('\0')) != std::string::npos; inbox_.erase(0, end + 1))
        Command(inbox_.substr(0, end));
      waitMs = 0;
    }
  }

  void Command(const std::string& text) {
    Json::Value m;
    std::istringstream in(text);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &m, nullptr) || !m["id"].isInt()) abort();
    const int id = m["id"].asInt();
    const std::string method = m["method"].asString();
    const Json::Value& params = m["params"];
    if (method == "Page.getNavigationHistory" || method == "Page.resetNavigationHistory") {
      pending_.push_back(id);  // for the input to answer
      return;
    }
    Json::Value result(Json::objectValue);
    if (method == "Target.createTarget") {
      result["targetId"] = nextTarget_;
      Answer(id, result);
      Json::Value p;
      p["sessionId"] = nextTarget_;
      p["targetInfo"]["targetId"] = nextTarget_;
      p["targetInfo"]["type"] = "page";
      p["waitingForDebugger"] = true;
      Event("Target.attachedToTarget", p);
      return;
    }
    if (method == "Target.closeTarget" && params["targetId"].isString()) closedTarget_ = params["targetId"].asString();
    Answer(id, result);
  }

  template <typename Done>
  bool Wait(Done done) {
    for (uint64_t end = MonotonicMs() + kHangMs; !done();) {
      if (MonotonicMs() > end) return false;
      Read(1);
      PumpMessages();
    }
    return true;
  }

  // A page set up and ready, whose target and session both have this name.
  browser::BrowserPtr OpenPage(const std::string& target) {
    nextTarget_ = target;
    auto client = std::make_shared<Client>();
    if (!browser::CreateBrowser(client, 320, 240, std::string()) ||
        !Wait([&] { return client->created || client->closed; }))
      return nullptr;
    return client->created;
  }

  bool NewFuzzPage() {
    target_ = session_ = "page-" + std::to_string(++pages_);
    page_ = OpenPage(target_);
    return page_ != nullptr;
  }

  std::string folder_;
  int listener_ = -1, socket_ = -1;
  std::string inbox_;
  std::vector<int> pending_;
  std::string nextTarget_, closedTarget_, syncTarget_, target_, session_;
  int syncs_ = 0, pages_ = 0;
  browser::BrowserPtr syncPage_, page_;
};

Engine* g_engine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* path = getenv(kRelayEnv)) Relay(path);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_engine) {
    g_engine = new Engine;
    if (!g_engine->Start()) abort();
  }
  g_engine->Run(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
