// Helpers for window tests under Xvfb: a scripted driver that runs steps from a timer on the UI
// thread (so it also runs inside modal loops), synthetic clicks and screen reads.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/sys/tick.h"
#include "platform/text/codepage.h"
#include "platform/ui/native_window.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/window_impl_base.h"

namespace uitest {

inline bool HaveDisplay() {
  const char* d = getenv("DISPLAY");
  return d && *d;
}

inline void UseTestSkin() {
  CPaintManagerUI::SetResourcePath(CDuiString(codepage::Utf8ToUtf16(ZV_BIN_DIR "/skin/")));
}

// Runs the loop until cond holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& cond, uint32_t timeoutMs = 15000) {
  uint64_t end = MonotonicMs() + timeoutMs;
  while (!cond()) {
    if (MonotonicMs() > end) return false;
    int code = 0;
    if (!ui::PumpOnce(5, &code)) {
      PostQuitMessage(code);
      return false;
    }
  }
  return true;
}

inline void PumpFor(uint32_t ms) {
  uint64_t end = MonotonicMs() + ms;
  PumpUntil([&] { return MonotonicMs() >= end; }, ms + 1000);
}

// Steps run one after another from a 20 ms timer; a step returns true when it is done. When
// the deadline passes the script calls onTimeout (which must end whatever the test waits for).
class Script {
 public:
  Script(std::vector<std::function<bool()>> steps, std::function<void()> onTimeout, uint32_t deadlineMs = 20000)
      : m_steps(std::move(steps)), m_onTimeout(std::move(onTimeout)), m_deadline(MonotonicMs() + deadlineMs) {
    m_wnd = CreateMessageWindow([this](HWND h, UINT msg, WPARAM, LPARAM) -> LRESULT {
      if (msg == WM_TIMER) Tick();
      return 0;
    });
    SetTimer(m_wnd, 1, 20);
  }
  ~Script() { DestroyWindow(m_wnd); }
  bool Finished() const { return m_next >= m_steps.size(); }
  bool TimedOut() const { return m_timedOut; }

 private:
  void Tick() {
    if (m_busy || Finished() || m_timedOut) return;
    if (MonotonicMs() > m_deadline) {
      m_timedOut = true;
      if (m_onTimeout) m_onTimeout();
      return;
    }
    m_busy = true;  // a step may run a nested loop
    if (m_steps[m_next]()) ++m_next;
    m_busy = false;
  }
  std::vector<std::function<bool()>> m_steps;
  std::function<void()> m_onTimeout;
  uint64_t m_deadline;
  size_t m_next = 0;
  bool m_busy = false, m_timedOut = false;
  HWND m_wnd = 0;
};

inline void PushMouse(HWND hwnd, uint32_t type, int x, int y, int clicks = 1) {
  SDL_Event ev;
  SDL_zero(ev);
  ev.type = type;
  uint32_t id = SDL_GetWindowID(ui::GetSdlWindow(hwnd));
  if (type == SDL_MOUSEMOTION) {
    ev.motion.windowID = id;
    ev.motion.x = x;
    ev.motion.y = y;
  } else {
    ev.button.windowID = id;
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = static_cast<Uint8>(clicks);
    ev.button.x = x;
    ev.button.y = y;
  }
  SDL_PushEvent(&ev);
}

inline void Click(HWND hwnd, POINT p) {
  PushMouse(hwnd, SDL_MOUSEMOTION, p.x, p.y);
  PushMouse(hwnd, SDL_MOUSEBUTTONDOWN, p.x, p.y);
  PushMouse(hwnd, SDL_MOUSEBUTTONUP, p.x, p.y);
}

inline CControlUI* Control(HWND hwnd, const char16_t* name) {
  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
  return pm ? pm->FindControl(CDuiString(name)) : nullptr;
}

// Clicks the middle of a named control; false when there is no such control.
inline bool ClickControl(HWND hwnd, const char16_t* name) {
  CControlUI* c = Control(hwnd, name);
  if (!c) return false;
  RECT r = c->GetPos();
  Click(hwnd, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  return true;
}

// Screen pixels (0xRRGGBB) of a rectangle in window coordinates.
inline std::vector<uint32_t> Capture(HWND hwnd, RECT local) {
  RECT w;
  ui::GetWindowRect(hwnd, &w);
  RECT screen{w.left + local.left, w.top + local.top, w.left + local.right, w.top + local.bottom};
  std::vector<uint32_t> px;
  ui::CaptureScreen(screen, &px);
  return px;
}

inline int CountIf(const std::vector<uint32_t>& px, const std::function<bool(uint32_t)>& pred) {
  int n = 0;
  for (uint32_t p : px) n += pred(p) ? 1 : 0;
  return n;
}

// A skinned window built from the text of a skin (written to a folder of its own); it records
// every notification it gets.
class SkinWindow : public WindowImplBase {
 public:
  explicit SkinWindow(const std::string& skin) {
    static int n = 0;
    m_folder = ::testing::TempDir() + "zv-skin-" + std::to_string(getpid()) + "-" + std::to_string(++n) + "/";
    mkdir(m_folder.c_str(), 0755);
    std::ofstream(m_folder + "skin.xml") << skin;
  }
  ~SkinWindow() override {
    unlink((m_folder + "skin.xml").c_str());
    rmdir(m_folder.c_str());
  }
  const char16_t* GetWindowClassName() const override { return u"SkinWindow"; }
  CDuiString GetSkinFolder() override { return CDuiString(std::u16string(m_folder.begin(), m_folder.end())); }
  CDuiString GetSkinFile() override { return u"skin.xml"; }
  void Notify(TNotifyUI& msg) override {
    notes.push_back(std::make_pair(msg.sType, msg.pSender ? msg.pSender->GetName() : CDuiString()));
    notesSender.push_back(msg.pSender);
    WindowImplBase::Notify(msg);
  }
  HWND Show(int x = 200, int y = 150) {
    HWND h = Create(0, u"skin", WS_VISIBLE, 0, x, y);
    return h;
  }
  CControlUI* Find(const char16_t* name) { return m_PaintManager.FindControl(CDuiString(name)); }
  int Count(const char16_t* type, const char16_t* sender) const {
    int c = 0;
    for (auto& n : notes) c += n.first == CDuiString(type) && n.second == CDuiString(sender);
    return c;
  }
  std::vector<std::pair<CDuiString, CDuiString>> notes;
  std::vector<CControlUI*> notesSender;

 private:
  std::string m_folder;
};

// Runs a shell command on another thread while this one keeps running the UI loop (which serves
// the clipboard to other programs); returns what the command printed.
inline std::string RunBesideLoop(const std::string& command) {
  std::string out;
  std::atomic<bool> done{false};
  std::thread t([&] {
    if (FILE* p = popen(command.c_str(), "r")) {
      char buf[256];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    done = true;
  });
  PumpUntil([&] { return done.load(); }, 20000);
  t.join();
  return out;
}

// With ZV_UI_SHOTS naming a folder, saves the screen there as name.png (for looking at windows).
inline void Shot(const std::string& name) {
  const char* dir = getenv("ZV_UI_SHOTS");
  if (!dir || !*dir) return;
  PumpFor(150);
  std::string cmd = "import -window root '" + std::string(dir) + "/" + name + ".png' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "no screenshot %s\n", name.c_str());
}

// The middle of a control in screen coordinates.
inline POINT ScreenCentre(HWND hwnd, CControlUI* c) {
  RECT r = c->GetPos();
  return ui::ClientToScreen(hwnd, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

inline int Brightness(uint32_t p) { return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3; }

}  // namespace uitest
