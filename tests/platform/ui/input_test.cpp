// Keyboard, accelerators, the clipboard and the close signals of the toolkit, driven by real X
// input and real programs.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/proc/process.h"
#include "platform/ui/accelerator.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/platform/ui/x_input.h"

namespace {

TEST(KeyTable, SdlKeysGiveTheirVirtualKeys) {
  struct Row {
    int sym, scancode, vk;
  } rows[] = {
      {SDLK_a, SDL_SCANCODE_A, 'A'},
      {SDLK_z, SDL_SCANCODE_Z, 'Z'},
      {SDLK_7, SDL_SCANCODE_7, '7'},
      {SDLK_F1, SDL_SCANCODE_F1, VK_F1},
      {SDLK_F12, SDL_SCANCODE_F12, VK_F1 + 11},
      {SDLK_KP_0, SDL_SCANCODE_KP_0, VK_NUMPAD0},
      {SDLK_KP_9, SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, VK_RETURN},
      {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, VK_ADD},
      {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, VK_BACK},
      {SDLK_DELETE, SDL_SCANCODE_DELETE, VK_DELETE},
      {SDLK_INSERT, SDL_SCANCODE_INSERT, VK_INSERT},
      {SDLK_HOME, SDL_SCANCODE_HOME, VK_HOME},
      {SDLK_END, SDL_SCANCODE_END, VK_END},
      {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, VK_PRIOR},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, VK_LEFT},
      {SDLK_DOWN, SDL_SCANCODE_DOWN, VK_DOWN},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, VK_CONTROL},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, VK_SHIFT},
      {SDLK_RALT, SDL_SCANCODE_RALT, VK_MENU},
      {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
      {SDLK_SLASH, SDL_SCANCODE_SLASH, VK_OEM_2},
      {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, VK_OEM_1},
      {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
      {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
      {SDLK_MINUS, SDL_SCANCODE_MINUS, VK_OEM_MINUS},
      {SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT},
      {SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, VK_APPS},
  };
  for (const Row& r : rows) EXPECT_EQ(ui::VirtualKeyFromSdl(r.sym, r.scancode), r.vk) << "sym " << r.sym;
}

TEST(Accelerators, PlayerTableAndOwnTables) {
  HACCEL t = LoadAccelerators(IDR_PLAYER_ACCELERATORS);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Entries().size(), 3u);
  EXPECT_EQ(t->Entries()[0].key, 'V');
  EXPECT_EQ(t->Entries()[0].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(t->Entries()[0].cmd, 32771);
  EXPECT_EQ(LoadAccelerators(110), nullptr);
  ACCEL own[] = {{FVIRTKEY, VK_F1 + 4, 7}};
  HACCEL mine = CreateAcceleratorTable(own, 1);
  ASSERT_NE(mine, nullptr);
  MSG up{1, WM_KEYUP, static_cast<WPARAM>(VK_F1 + 4), 0, 0, 0};
  EXPECT_FALSE(TranslateAccelerator(1, mine, &up));  // only key-downs translate
  DestroyAcceleratorTable(mine);
  DestroyAcceleratorTable(t);  // the program's own tables stay
  EXPECT_EQ(LoadAccelerators(IDR_PLAYER_ACCELERATORS)->Entries().size(), 3u);
}

// A plain window that records its keyboard messages with the modifier state each saw.
struct Recorded {
  UINT msg;
  WPARAM wParam;
  bool ctrl, shift;
};

class KeyWindow {
 public:
  KeyWindow() {
    ui::WindowParams p;
    p.title = u"keys";
    p.style = WS_VISIBLE;
    p.x = 100;
    p.y = 100;
    p.width = 300;
    p.height = 200;
    hwnd = ui::CreateNativeWindow(p, [this](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      if ((m >= WM_KEYDOWN && m <= WM_SYSKEYUP) || m == WM_COMMAND)
        log.push_back(Recorded{m, w, (GetKeyState(VK_CONTROL) & 0x8000) != 0, (GetKeyState(VK_SHIFT) & 0x8000) != 0});
      return ui::DefWindowProc(h, m, w, l);
    });
  }
  ~KeyWindow() {
    if (ui::IsNativeWindow(hwnd)) DestroyWindow(hwnd);
  }
  // Gives the window the keyboard and puts the pointer over it.
  void Focus(uitest::XInput& x) {
    x.MoveTo(hwnd, POINT{150, 100});
    uitest::PumpUntil([&] { return ui::IsWindowVisible(hwnd); });
    ui::SetForegroundWindow(hwnd);
    uitest::PumpUntil([&] { return ui::GetFocus() == hwnd; }, 5000);
  }
  std::u16string Chars() const {
    std::u16string s;
    for (auto& r : log)
      if (r.msg == WM_CHAR) s += static_cast<char16_t>(r.wParam);
    return s;
  }
  HWND hwnd = 0;
  std::vector<Recorded> log;
};

TEST(Keyboard, RealKeysGiveKeyAndCharMessagesWithTheirModifiers) {
  if (!uitest::HaveDisplay()) GTEST_SKIP();
  uitest::XInput x;
  ASSERT_TRUE(x.Ok());
  KeyWindow w;
  ASSERT_NE(w.hwnd, 0);
  w.Focus(x);
  x.Type("aB 1");
  x.Chord({"Control_L", "c"});
  x.Chord({"Return"});
  x.Chord({"BackSpace"});
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return !w.log.empty() && w.log.back().msg == WM_KEYUP && w.log.back().wParam == VK_BACK; }));
  EXPECT_EQ(w.Chars(), u"aB 1\r\b");
  bool sawShiftB = false, sawCtrlC = false;
  for (auto& r : w.log) {
    if (r.msg == WM_KEYDOWN && r.wParam == 'B') sawShiftB = r.shift && !r.ctrl;
    if (r.msg == WM_KEYDOWN && r.wParam == 'C') sawCtrlC = r.ctrl && !r.shift;
    if (r.msg == WM_KEYDOWN && r.wParam == 'A') {
      EXPECT_FALSE(r.shift || r.ctrl);
    }
  }
  EXPECT_TRUE(sawShiftB);
  EXPECT_TRUE(sawCtrlC);
  // Ctrl+C types nothing; Shift, Ctrl, Return and Backspace each come down and up.
  int downs = 0, ups = 0;
  for (auto& r : w.log) {
    downs += r.msg == WM_KEYDOWN;
    ups += r.msg == WM_KEYUP;
  }
  EXPECT_EQ(downs, ups);
  EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
}

// Without a window manager, a window that held the keyboard and went leaves it with no window
// (the login window does so at every start): a click on a window gives it the keyboard again.
TEST(Keyboard, AClickGivesTheWindowTheKeyboard) {
  if (!uitest::HaveDisplay()) GTEST_SKIP();
  uitest::XInput x;
  KeyWindow w;
  w.Focus(x);
  {
    KeyWindow gone;
    gone.Focus(x);
  }
  EXPECT_NE(ui::GetFocus(), w.hwnd);
  x.MoveTo(w.hwnd, POINT{150, 100});
  x.Click();
  // Keys typed before the window has the keyboard go nowhere, as they would for a user.
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::GetFocus() == w.hwnd; }));
  x.Type("k");
  ASSERT_TRUE(uitest::PumpUntil([&] { return w.Chars() == u"k"; })) << "typed: " << w.Chars().size();
}

TEST(Keyboard, CtrlVWithThePlayerTableGivesTheCommand) {
  if (!uitest::HaveDisplay()) GTEST_SKIP();
  uitest::XInput x;
  KeyWindow w;
  w.Focus(x);
  HACCEL accel = LoadAccelerators(IDR_PLAYER_ACCELERATORS);
  x.Chord({"Control_L", "v"});
  x.Chord({"v"});
  uint64_t end = MonotonicMs() + 15000;  // the loop of a player process: with its table
  int code = 0;
  while (w.Chars() != u"v" && MonotonicMs() < end) ui::PumpOnce(5, &code, accel);
  ASSERT_EQ(w.Chars(), u"v");
  int commands = 0;
  for (auto& r : w.log)
    if (r.msg == WM_COMMAND) {
      ++commands;
      EXPECT_EQ(r.wParam & 0xFFFF, 32771u);
      EXPECT_EQ(r.wParam >> 16, 1u);  // from an accelerator
    }
  EXPECT_EQ(commands, 1);
  for (auto& r : w.log) EXPECT_FALSE(r.msg == WM_KEYDOWN && r.wParam == 'V' && r.ctrl);  // translated, not dispatched
}


TEST(Clipboard, TextGoesToOtherProgramsAndComesBack) {
  if (!uitest::HaveDisplay() || system("command -v xclip >/dev/null 2>&1") != 0) GTEST_SKIP();
  KeyWindow w;  // the clipboard is served by the loop of a process with a window
  const std::u16string text = u"复制 copy \U0001F600 x";
  // The claim reaches the X server at once: a program that asks straight away, before this
  // loop runs again, finds this one the owner, not the program that owned the clipboard before.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
  const Window before = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(other, clipboard, before, CurrentTime);
  XSync(other, False);
  ASSERT_TRUE(ui::SetClipboardText(text));
  const Window owner = XGetSelectionOwner(other, clipboard);
  XCloseDisplay(other);
  EXPECT_NE(owner, before);
  EXPECT_NE(owner, static_cast<Window>(None));
  std::string seen = uitest::RunBesideLoop("timeout 10 xclip -o -selection clipboard");
  EXPECT_EQ(seen, "复制 copy \xF0\x9F\x98\x80 x");
  std::u16string back;
  EXPECT_TRUE(ui::GetClipboardText(&back));
  EXPECT_EQ(back, text);

  // Another program owns the clipboard now.
  uitest::RunBesideLoop("(printf '%s' '粘贴 paste' | timeout 10 xclip -i -selection clipboard >/dev/null 2>&1 &); sleep 0.5");
  std::u16string pasted;
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::GetClipboardText(&pasted) && pasted == u"粘贴 paste"; }, 10000));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Signals, TermAndIntCloseTheMainWindowAndTheProgramShutsDownInOrder) {
  if (!uitest::HaveDisplay()) GTEST_SKIP();
  for (int sig : {SIGTERM, SIGINT}) {
    char dir[] = "/tmp/zv-signal-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/events";
    SpawnOptions o;
    o.program = ZV_BIN_DIR "/../tests/ui_signal_child";
    o.argv = {"ui_signal_child", file};
    std::string error;
    ProcessPtr child = Spawn(o, &error);
    ASSERT_TRUE(child) << error;
    uint64_t end = MonotonicMs() + 20000;
    while (ReadFile(file).find("ready") == std::string::npos && MonotonicMs() < end) usleep(20000);
    ASSERT_EQ(ReadFile(file), "ready\n");
    kill(child->Pid(), sig);
    ASSERT_EQ(child->Wait(20000), WaitResult::Signaled);
    int code = -2;
    EXPECT_TRUE(child->ExitCode(&code));
    EXPECT_EQ(code, 0) << "signal " << sig;
    EXPECT_EQ(ReadFile(file), "ready\nclose\nshutdown\n") << "signal " << sig;
    unlink(file.c_str());
    rmdir(dir);
  }
}

}  // namespace
