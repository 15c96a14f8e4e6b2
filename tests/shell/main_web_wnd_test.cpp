// The main web window with the real engine on the service peer's start page, under Xvfb: real
// clicks on the page's buttons reach StartDevice through the bridge; the players are this test
// program started again (it then plays a bare player: a window titled with the session's device
// name that registers with the main window and notes the introductions it receives).
//
// The program runs from a folder of its own (it starts itself there), so its cfg.ini is its own.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <thread>

#include "foundation/app_context.h"
#include "foundation/window_messages.h"
#include "platform/browser/browser.h"
#include "platform/text/codepage.h"
#include "platform/ui/controls.h"
#include "platform/ui/window_placement.h"
#include "player/window/player_window_size.h"
#include "foundation/ui/msg_box.h"
#include "shell/cef/browser_messages.h"
#include "shell/cef/cef_client_app.h"
#include "shell/cef/cef_webkit_ui.h"
#include "shell/launch_reader.h"
#include "shell/main_web_wnd.h"
#include "shell/page_script.h"
#include "shell/player_launch.h"
#include "tests/foundation/temp_dir.h"
#include "tests/platform/browser/page_server.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/ready_line_process.h"

namespace {

constexpr const char* kFakePlayerEnv = "ZV_MAINWEB_TEST_PLAYERS";  // folder of the players' notes
constexpr const char* kRelocatedEnv = "ZV_MAINWEB_TEST_HOME";
constexpr uint32_t kHangMs = 60000;
// The start page's layout (peers/service/start_page.h).
constexpr int kDevX = 160, kDevY = 84, kDevStep = 56;
constexpr int kArrangeX = 450, kArrangeY = 80;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Append(const std::string& path, const std::string& line) { std::ofstream(path, std::ios::app) << line << "\n"; }

// ---- the bare player ----------------------------------------------------------------------------
int RunFakePlayer(char** argv) {
  const std::string notes = std::string(getenv(kFakePlayerEnv)) + "/" + std::to_string(GetCurrentProcessId());
  HWND mainWnd = static_cast<HWND>(strtol(argv[1], nullptr, 10));
  ProcessPtr parent = Process::Open(static_cast<pid_t>(strtol(argv[0], nullptr, 10)));
  PlayerLaunch launch{};
  if (ReadPlayerLaunchMessage(0, parent.get(), kLaunchLimitMs, &launch) != 0) return 1;
  std::thread([parent] {
    if (parent) parent->Wait(-1);
    _exit(0);
  }).detach();
  ui::WindowParams p;
  p.title = launch.block.deviceName;
  p.style = WS_VISIBLE;
  // Landscape players have the default player's client size.
  p.width = launch.block.orientation ? 550 : 800;
  p.height = launch.block.orientation ? 800 : 550;
  p.x = 10, p.y = 10;
  HWND hwnd = ui::CreateNativeWindow(p, [notes](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_PLAYER_REGISTER) {
      Append(notes, "introduced " + std::to_string(static_cast<long>(w)));
      return 0;
    }
    // "Arrange": a bare player, with no picture of its own, takes its whole cell.
    RECT cell{};
    if (msg == WM_PLAYER_ARRANGE && UnpackCell(w, l, &cell)) {
      ui::SetWindowPos(h, ui::HWND_TOP, static_cast<int>(cell.left), static_cast<int>(cell.top),
                       static_cast<int>(RectWidth(cell)), static_cast<int>(RectHeight(cell)), ui::SWP_SHOWWINDOW);
      return 0;
    }
    return ui::DefWindowProc(h, msg, w, l);
  });
  if (!hwnd) return 2;
  Append(notes, "window " + std::to_string(static_cast<long>(hwnd)));
  Append(notes, "title " + codepage::Utf16ToUtf8(p.title));
  PostMessage(mainWnd, WM_PLAYER_REGISTER, static_cast<WPARAM>(hwnd), 0);
  return ui::RunMessageLoop();
}

// ---- a process that is none of the main window's players ----------------------------------------
constexpr const char* kForeignEnv = "ZV_MAINWEB_TEST_FOREIGN";  // the main window's handle

int RunForeignProcess(HWND mainWnd) {
  HWND self = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  bool posted = PostMessage(mainWnd, WM_PLAYER_REGISTER, static_cast<WPARAM>(self), 0) &&
                PostMessage(mainWnd, WM_PLAYER_LAUNCH_FAILED, 1, 0) && PostMessage(mainWnd, WM_DEVICE_BUSY, 7, 1) &&
                PostMessage(mainWnd, WM_BROWSER_CLOSED, 0, 0);
  return posted ? 0 : 1;
}

// ---- the main window's side --------------------------------------------------------------------
std::vector<std::pair<CDuiString, CDuiString>> g_boxes;

class MainWebWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    uitest::UseTestSkin();
    setenv(kFakePlayerEnv, notes.Path().c_str(), 1);
    std::vector<std::string> argv = {ZV_BIN_DIR "/service_peer", "--port", "0", "--stdin-control", "--record",
                                     notes.File("service.jsonl")};
    for (int i = 0; i < 8; ++i)
      argv.insert(argv.end(), {"--device", "id=d" + std::to_string(i) + ",name=" u8"设备" + std::to_string(i) +
                                               " <'\"&>,rtsp=1,ctrl=2,http=3"});
    argv.insert(argv.end(), {"--device", "id=busy,name=Busy,rtsp=1,ctrl=2,http=3,code=500"});
    argv.insert(argv.end(), {"--raw-start", "not json={code:200, not json"});
    std::string line, why;
    ASSERT_TRUE(service.Start(argv, "service_peer ready", &line, &why)) << why;
    url = "http://127.0.0.1:" + line.substr(line.find("http=") + 5) + "/";
    std::ofstream(GetModuleDir() + "/cfg.ini") << "[info]\nurl=" << url << "\n" << extraCfg;
    browser::Settings s;
    s.cachePath = engineDir.File("cachedata");
    s.logFile = engineDir.File("cef.log");
    std::string error;
    ASSERT_TRUE(browser::Initialize(s, std::make_shared<CCefClientApp>(), &error)) << error;
    engineUp = true;
    wnd = std::make_unique<MainWebWnd>();
    wnd->SetMessageBox([](const CDuiString& title, const CDuiString& text, HWND) {
      g_boxes.emplace_back(title, text);
      return static_cast<UINT>(MSGBOX_OK);
    });
    g_boxes.clear();
    ASSERT_TRUE(wnd->Create(0, u"主窗口", WS_VISIBLE | WS_THICKFRAME, 0));
    wnd->ShowWindow(true, true);
    // Right of where the players first appear, tall enough for every button of the page.
    ui::MoveWindow(*wnd, 830, 60, 760, 900);
    // The first device button's left border is drawn once the page is there.
    int seen = -1;
    ASSERT_TRUE(uitest::PumpUntil(
        [&] {
          if (!wnd->Browser()->ShownBrowser() || wnd->Browser()->GetPos().top == 0) return false;
          auto px = uitest::Capture(*wnd, PageRect(kDevX - 140, kDevY));
          seen = px.empty() ? -1 : uitest::Brightness(px[0]);
          return seen >= 0 && seen < 200;
        },
        kHangMs))
        << "shown browser: " << (wnd->Browser()->ShownBrowser() != nullptr) << ", control top "
        << wnd->Browser()->GetPos().top << ", pictures drawn: " << (wnd->Browser()->LastDrawnPictureMs() != 0)
        << ", brightness there " << seen;
  }
  void TearDown() override {
    ::CloseAllPlayers();
    for (const ProcessPtr& p : Players()) p->Wait(10000);
    // The program's own close: the browsers, then the rest (bounded by the window's guard).
    if (wnd) {
      wnd->PostMessage(WM_MAIN_SHUTDOWN);
      PumpUntilShutDown({});
    }
    wnd.reset();
    if (engineUp) browser::Shutdown();
    // The window's end posts a quit that no loop of this test takes.
    for (int i = 0; i < 20; ++i) {
      int code = 0;
      if (!ui::PumpOnce(1, &code)) break;
    }
    g_PlayerProcesses.clear();
    unsetenv(kFakePlayerEnv);
  }
  // A one-pixel rectangle of the window at a point of the page.
  RECT PageRect(int x, int y) {
    RECT web = wnd->Browser()->GetPos();
    return RECT{web.left + x, web.top + y, web.left + x + 1, web.top + y + 1};
  }
  // A real click of the X server at a point of the page.
  void ClickPage(int x, int y) {
    RECT wr, pr = PageRect(x, y);
    ui::GetWindowRect(*wnd, &wr);
    uitest::RunBesideLoop("xdotool mousemove " + std::to_string(wr.left + pr.left) + " " +
                          std::to_string(wr.top + pr.top) + " click 1");
  }
  void ClickDevice(int index) { ClickPage(kDevX, kDevY + index * kDevStep); }
  // The player processes this program started that still run.
  std::vector<ProcessPtr> Players() {
    std::vector<ProcessPtr> out;
    for (pid_t pid : ListChildProcesses(GetCurrentProcessId()))
      if (ProcessExecutablePath(pid) == GetModulePath())
        if (ProcessPtr p = Process::Open(pid)) out.push_back(p);
    return out;
  }
  // The notes of the player whose window is hwnd.
  std::string NotesOf(HWND hwnd) {
    for (const auto& e : std::filesystem::directory_iterator(notes.Path())) {
      std::string text = ReadAll(e.path().string());
      if (text.find("window " + std::to_string(static_cast<long>(hwnd)) + "\n") == 0) return text;
    }
    return std::string();
  }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Starts device i from the page and waits for its player's window to register.
  void OpenDevice(int i) {
    HWND last = wnd->PlayerWindows().empty() ? 0 : wnd->PlayerWindows().back();
    ClickDevice(i);
    ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->PlayerWindows().empty() && wnd->PlayerWindows().back() != last; },
                                  kHangMs));
  }
  // Clicks the button that hands a text that is no JSON to the page's start call, and waits for
  // its box: every page call before it has been handled.
  void ClickNotJsonAndWait() {
    size_t before = g_boxes.size();
    ClickDevice(9);
    ASSERT_TRUE(uitest::PumpUntil([&] { return g_boxes.size() > before; }, kHangMs)) << (uitest::Shot("notjson"), "");
  }

  // Runs the ordered close's loop until the shutdown is done; the quits met.
  int PumpUntilShutDown(const std::vector<ProcessPtr>& players) {
    int quits = 0;
    auto ended = [&] {
      for (const ProcessPtr& p : players)
        if (!p->HasEnded()) return false;
      return true;
    };
    for (uint64_t end = MonotonicMs() + kHangMs; MonotonicMs() < end && !(wnd->ShutdownDone() && ended());) {
      int code = 0;
      if (!ui::PumpOnce(5, &code)) ++quits;
    }
    return quits;
  }
  std::string CfgText() { return ReadAll(GetModuleDir() + "/cfg.ini"); }
  // The start page's requests the service received, as their parameters.
  std::vector<Json::Value> StartPageRequests() {
    std::vector<Json::Value> out;
    std::istringstream in(ReadAll(notes.File("service.jsonl")));
    for (std::string line; std::getline(in, line);) {
      Json::Value v;
      if (Json::Reader().parse(line, v) && v["path"].asString() == "/") out.push_back(v["params"]);
    }
    return out;
  }

  std::string extraCfg = "menu=0\n";
  TempDir notes, engineDir;
  zvtest::ReadyLineProcess service;
  std::string url;
  bool engineUp = false;
  std::unique_ptr<MainWebWnd> wnd;
};

TEST_F(MainWebWndTest, TwoClicksOnADeviceStartOnePlayerTitledWithTheDevicesName) {
  EXPECT_EQ(g_MainWebWnd, wnd.get());
  OpenDevice(0);
  ClickDevice(0);
  ClickNotJsonAndWait();
  EXPECT_EQ(Players().size(), 1u);
  EXPECT_EQ(wnd->PlayerWindows().size(), 1u);
  // The name arrives percent-encoded; the player's window is titled with it decoded.
  EXPECT_NE(NotesOf(wnd->PlayerWindows()[0]).find("title " u8"设备" "0 <'\"&>\n"), std::string::npos)
      << NotesOf(wnd->PlayerWindows()[0]);
  // Once the player has ended, the next click starts a new one.
  const std::vector<ProcessPtr> ended = Players();
  ::CloseAllPlayers();
  for (const ProcessPtr& p : ended) {
    ASSERT_EQ(p->Wait(10000), WaitResult::Signaled);
    // The X server lets a killed client's windows go once it notices the end; until then the
    // window would take the click meant for the page.
    ASSERT_TRUE(uitest::PumpUntil(
        [&] { return uitest::RunBesideLoop("xdotool search --pid " + std::to_string(p->Pid())).empty(); }, kHangMs));
  }
  OpenDevice(0);
  EXPECT_EQ(Players().size(), 1u);
}

TEST_F(MainWebWndTest, ACodeOtherThan200StartsNothingAndATextThatIsNoJsonShowsAnError) {
  ClickDevice(8);  // "code": "500"
  ClickNotJsonAndWait();
  EXPECT_TRUE(Players().empty());
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].first, u"温馨提示");
  EXPECT_EQ(g_boxes[0].second, u"获取数据错误");
  // A numeric code 200 counts like the text; an empty text is an error as well.
  wnd->StartDevice(CDuiString(u"{\"code\":200,\"data\":{\"id\":\"n1\",\"token\":\"a#b\",\"addr\":\"rtsp://127.0.0.1:1/desktop\",\"name\":\"N\"}}"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->PlayerWindows().size() == 1; }, kHangMs));
  wnd->StartDevice(CDuiString());
  EXPECT_EQ(g_boxes.size(), 2u);
}

TEST_F(MainWebWndTest, AThirdPlayerIsIntroducedToBothOthersAndTheyToIt) {
  OpenDevice(0);
  OpenDevice(1);
  std::vector<HWND> w = wnd->PlayerWindows();
  ASSERT_TRUE(uitest::PumpUntil([&] { return Count(NotesOf(w[0]), "introduced") == 1; }, kHangMs));
  ASSERT_TRUE(uitest::PumpUntil([&] { return Count(NotesOf(w[1]), "introduced") == 1; }, kHangMs));
  OpenDevice(2);
  w = wnd->PlayerWindows();
  ASSERT_EQ(w.size(), 3u);
  const std::string third = std::to_string(static_cast<long>(w[2]));
  ASSERT_TRUE(uitest::PumpUntil([&] { return Count(NotesOf(w[2]), "introduced") == 2; }, kHangMs));
  EXPECT_EQ(Count(NotesOf(w[2]), "introduced " + std::to_string(static_cast<long>(w[0]))), 1);
  EXPECT_EQ(Count(NotesOf(w[2]), "introduced " + std::to_string(static_cast<long>(w[1]))), 1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(uitest::PumpUntil([&] { return Count(NotesOf(w[i]), "introduced " + third) == 1; }, kHangMs));
    EXPECT_EQ(Count(NotesOf(w[i]), "introduced"), 2);
  }
  // A player that has gone is dropped from the list at the next registration.
  std::vector<ProcessPtr> players = Players();
  for (const ProcessPtr& p : players) {
    if (NotesOf(w[0]).empty() || ReadAll(notes.File(std::to_string(p->Pid()))) != NotesOf(w[0])) continue;
    p->Terminate();
    p->Wait(10000);
  }
  ASSERT_TRUE(uitest::PumpUntil([&] { return !IsWindow(w[0]); }, kHangMs));
  OpenDevice(3);
  EXPECT_EQ(wnd->PlayerWindows().size(), 3u);
  EXPECT_EQ(std::count(wnd->PlayerWindows().begin(), wnd->PlayerWindows().end(), w[0]), 0);
}

TEST_F(MainWebWndTest, EightLandscapePlayersAreTiledInTwoRowsOfAFifthOfTheScreen) {
  ASSERT_EQ(ui::GetSystemMetrics(ui::SM_CXSCREEN), 1600) << "run under xvfb-run -s \"-screen 0 1600x1000x24\"";
  for (int i = 0; i < 8; ++i) OpenDevice(i);
  ClickPage(kArrangeX, kArrangeY);  // the page's own arrange button
  std::vector<HWND> w = wnd->PlayerWindows();
  ASSERT_EQ(w.size(), 8u);
  for (int k = 0; k < 8; ++k) {
    RECT want{(k % 5) * 320, (k / 5) * 220, (k % 5) * 320 + 320, (k / 5) * 220 + 220}, got{};
    EXPECT_TRUE(uitest::PumpUntil(
        [&] { return ui::GetWindowRectAnyProcess(w[k], &got) && memcmp(&got, &want, sizeof got) == 0; }, kHangMs))
        << "player " << k << " at " << got.left << "," << got.top << " " << RectWidth(got) << "x" << RectHeight(got);
  }
}

// Players started from records handed in directly (the page's way is tested above).
TEST_F(MainWebWndTest, TilingFollowsTheCountAndTheOrientationOfThePlayers) {
  struct Case {
    const char* what;
    int count, orient, columns;
    int cw, ch, perRow;
  } cases[] = {
      {"three landscape: one row of thirds", 3, 0, 0, 533, 366, 3},
      {"nine portrait: rows of seven and two", 9, 1, 0, 228, 331, 7},
      {"seven portrait: one row of sevenths", 7, 1, 0, 228, 331, 7},
      // Two rows of 550 would leave the 1000-pixel screen: cells of the shape the height allows.
      {"four landscape in two columns, as high as the screen", 4, 0, 2, 727, 499, 2},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::CloseAllPlayers();
    for (const ProcessPtr& p : Players()) ASSERT_EQ(p->Wait(10000), WaitResult::Signaled);
    for (int i = 0; i < c.count; ++i) {
      HWND last = wnd->PlayerWindows().empty() ? 0 : wnd->PlayerWindows().back();
      std::string json = R"({"code":"200","data":{"id":"t)" + std::to_string(++serial) +
                         R"(","token":"u#p","addr":"rtsp://127.0.0.1:1/desktop","name":"T","orient":)" +
                         std::to_string(c.orient) + "}}";
      wnd->StartDevice(CDuiString(codepage::Utf8ToUtf16(json)));
      ASSERT_TRUE(uitest::PumpUntil([&] { return !wnd->PlayerWindows().empty() && wnd->PlayerWindows().back() != last; },
                                    kHangMs));
    }
    // Registration drops the windows of the players that have ended.
    std::vector<HWND> w = wnd->PlayerWindows();
    ASSERT_EQ(w.size(), static_cast<size_t>(c.count));
    wnd->ArrangePlayerWindows(c.columns);
    for (int k = 0; k < c.count; ++k) {
      int x = (k % c.perRow) * c.cw, y = (k / c.perRow) * c.ch;
      RECT want{x, y, x + c.cw, y + c.ch}, got{};
      EXPECT_TRUE(uitest::PumpUntil(
          [&] { return ui::GetWindowRectAnyProcess(w[k], &got) && memcmp(&got, &want, sizeof got) == 0; }, kHangMs))
          << "player " << k << " at " << got.left << "," << got.top << " " << RectWidth(got) << "x" << RectHeight(got);
    }
  }
}

TEST_F(MainWebWndTest, TheOrderedCloseEndsPlayersAndTheLoopOnceAndIgnoresWmClose) {
  OpenDevice(0);
  std::vector<ProcessPtr> players = Players();
  ASSERT_EQ(players.size(), 1u);
  wnd->PostMessage(WM_CLOSE);
  uitest::PumpFor(200);
  EXPECT_TRUE(IsWindow(*wnd));
  EXPECT_FALSE(wnd->ShutdownDone());
  // SIGTERM's close, announced twice, and the engine's report of the last browser (which comes
  // twice as well).
  wnd->PostMessage(WM_MAIN_SHUTDOWN);
  wnd->PostMessage(WM_MAIN_SHUTDOWN);
  int quits = PumpUntilShutDown(players);
  EXPECT_TRUE(wnd->ShutdownDone());
  EXPECT_EQ(players[0]->Wait(10000), WaitResult::Signaled);
  wnd->PostMessage(WM_BROWSER_CLOSED);
  for (int i = 0; i < 50; ++i) {
    int code = 0;
    if (!ui::PumpOnce(5, &code)) ++quits;
  }
  EXPECT_EQ(quits, 1);
}

TEST_F(MainWebWndTest, TheCloseButtonClosesTheBrowsersAndThenEverything) {
  OpenDevice(0);
  std::vector<ProcessPtr> players = Players();
  ASSERT_TRUE(uitest::ClickControl(*wnd, u"btn_close"));
  EXPECT_EQ(PumpUntilShutDown(players), 1);
  EXPECT_TRUE(wnd->ShutdownDone());
  EXPECT_EQ(wnd->Browser(), nullptr);
}

// A page's question is up in its box: the window's own close button still ends the program in
// order, and the box goes with the page.
TEST_F(MainWebWndTest, TheCloseButtonEndsTheProgramWhileAPageDialogIsUp) {
  std::shared_ptr<CCefClientHandler> handler = wnd->Browser()->clientHandler;
  wnd->Browser()->GetBrowser(1)->ExecuteJavaScript(u8"confirm('确定删除?')");
  ASSERT_TRUE(uitest::PumpUntil([&] { return handler->Dialogs().BoxOf(1) != 0; }, kHangMs));
  HWND box = handler->Dialogs().BoxOf(1);
  EXPECT_TRUE(ui::IsWindowEnabled(*wnd));
  ASSERT_TRUE(uitest::ClickControl(*wnd, u"btn_close"));
  EXPECT_EQ(PumpUntilShutDown({}), 1);
  EXPECT_TRUE(wnd->ShutdownDone());
  EXPECT_FALSE(ui::IsNativeWindow(box));
}

// cfg.ini with "m_topmost" "1" and a "menu" that is not exactly "1".
class MainWebWndSettings : public MainWebWndTest {
 protected:
  void SetUp() override {
    extraCfg = "m_topmost=1\nmenu=true\n";
    MainWebWndTest::SetUp();
  }
};

TEST_F(MainWebWndSettings, TopmostAtStartIsWrittenBackAndTheToggleFollowsTheUser) {
  EXPECT_FALSE(wnd->IsMenuEnabled());
  EXPECT_TRUE(ui::IsWindowTopmost(*wnd));
  EXPECT_NE(CfgText().find("m_topmost=1"), std::string::npos);
  auto* option = static_cast<COptionUI*>(wnd->m_PaintManager.FindControl(u"ck_topmost"));
  ASSERT_NE(option, nullptr);
  EXPECT_TRUE(option->IsSelected());
  EXPECT_EQ(option->GetToolTip(), u"取消置顶");
  ASSERT_TRUE(uitest::ClickControl(*wnd, u"ck_topmost"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !option->IsSelected(); }, kHangMs));
  EXPECT_FALSE(ui::IsWindowTopmost(*wnd));
  EXPECT_EQ(option->GetToolTip(), u"置顶");
  EXPECT_NE(CfgText().find("m_topmost=0"), std::string::npos);
  EXPECT_EQ(CfgText().find("m_topmost=1"), std::string::npos);
}

TEST_F(MainWebWndTest, PlayerMessagesFromAProcessThatIsNoPlayerAreIgnored) {
  std::vector<std::string> argv = {GetModulePath()};
  SpawnOptions o;
  o.program = GetModulePath();
  o.argv = argv;
  o.nullStdin = true;
  setenv(kForeignEnv, std::to_string(static_cast<long>(wnd->GetHWND())).c_str(), 1);
  ProcessPtr foreign = Spawn(o);
  unsetenv(kForeignEnv);
  ASSERT_TRUE(foreign);
  ASSERT_TRUE(uitest::PumpUntil([&] { return foreign->HasEnded(); }, kHangMs));
  int code = -1;
  ASSERT_TRUE(foreign->ExitCode(&code));
  ASSERT_EQ(code, 0) << "its messages were not queued";
  // This process's own report comes after them.
  wnd->PostMessage(WM_PLAYER_LAUNCH_FAILED, 4, 0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !g_boxes.empty(); }, kHangMs));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].second, u"启动超时");
  EXPECT_TRUE(wnd->PlayerWindows().empty());
  EXPECT_FALSE(wnd->ShutdownDone());
}

TEST_F(MainWebWndTest, ADeviceBusySendReturnsBeforeItsBoxIsShown) {
  ::SendMessage(*wnd, WM_DEVICE_BUSY, 3, 0);
  EXPECT_TRUE(g_boxes.empty());
  ASSERT_TRUE(uitest::PumpUntil([&] { return !g_boxes.empty(); }, kHangMs));
  EXPECT_EQ(g_boxes[0].second, u"服务端繁忙,请稍候再试");
  EXPECT_EQ(g_boxes.size(), 1u);
}

TEST_F(MainWebWndTest, TheAccountPageCarriesTheAccountUrlEncodedAndAReloadAsksForTheStartPage) {
  size_t before = StartPageRequests().size();
  wnd->SetAccountInfo(CDuiString(codepage::Utf8ToUtf16(
      R"({"id":"7 & 8","token":"t=1/2?#","nick":")" u8"小明" R"(","other":"x"})")));
  wnd->LoadAccountPage();
  ASSERT_TRUE(uitest::PumpUntil([&] { return StartPageRequests().size() > before; }, kHangMs));
  Json::Value params = StartPageRequests().back();
  EXPECT_EQ(params["id"].asString(), "7 & 8");
  EXPECT_EQ(params["token"].asString(), "t=1/2?#");
  EXPECT_EQ(params["nick"].asString(), u8"小明");
  EXPECT_EQ(params.size(), 3u);

  before = StartPageRequests().size();
  wnd->PostMessage(WM_BROWSER_RELOAD);
  ASSERT_TRUE(uitest::PumpUntil([&] { return StartPageRequests().size() > before; }, kHangMs));
  EXPECT_EQ(StartPageRequests().back().size(), 0u);
}

TEST_F(MainWebWndTest, APopupOpensASecondBrowserThatIsThenShownUpToTheBound) {
  ASSERT_EQ(wnd->Browser()->GetTabIndex(), 0);
  wnd->PostMessage(WM_BROWSER_NAVIGATE, 0, reinterpret_cast<LPARAM>(new CDuiString(codepage::Utf8ToUtf16(url + "?popup=1"))));
  ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->Browser()->GetTabIndex() == 1; }, kHangMs));
  EXPECT_EQ(wnd->Browser()->clientHandler->browsers.size(), 2u);
  EXPECT_EQ(wnd->Browser()->ShownBrowser(), wnd->Browser()->clientHandler->browsers[1]);
  // Page scripts still go to the first browser.
  EXPECT_NE(wnd->Browser()->GetBrowser(1), nullptr);
  // Forty more: the control holds no more than its bound, and the refusals are logged once for
  // the page.
  for (int i = 0; i < 40; ++i)
    wnd->PostMessage(WM_BROWSER_NAVIGATE, 0,
                     reinterpret_cast<LPARAM>(new CDuiString(codepage::Utf8ToUtf16(url + "?more=" + std::to_string(i)))));
  ASSERT_TRUE(uitest::PumpUntil([&] { return wnd->Browser()->clientHandler->browsers.size() == kMaxBrowsers; }, kHangMs));
  EXPECT_EQ(wnd->Browser()->BrowserCount(), kMaxBrowsers) << "none is still being made";
  EXPECT_EQ(Count(ReadAll(GetModuleDir() + "/log/zorvane.log"), codepage::Utf16ToCp936(u"拒绝打开新窗口(浏览器数已达上限)")), 1);
  // A page that closes itself frees its place for the next window (it may once the engine has
  // made its history its own page alone, right after its load: asked again until then).
  auto& browsers = wnd->Browser()->clientHandler->browsers;
  browser::BrowserPtr last = browsers.back();
  ASSERT_TRUE(uitest::PumpUntil(
      [&] {
        last->ExecuteJavaScript("window.close()");
        return uitest::PumpUntil([&] { return browsers.size() < kMaxBrowsers; }, 200);
      },
      kHangMs));
  wnd->PostMessage(WM_BROWSER_NAVIGATE, 0, reinterpret_cast<LPARAM>(new CDuiString(codepage::Utf8ToUtf16(url + "?next"))));
  ASSERT_TRUE(uitest::PumpUntil(
      [&] { return browsers.size() == kMaxBrowsers && browsers.back()->GetMainFrameURL() == url + "?next"; }, kHangMs));
  // Closing ends both browsers, then the program.
  ASSERT_TRUE(uitest::ClickControl(*wnd, u"btn_close"));
  EXPECT_EQ(PumpUntilShutDown({}), 1);
  EXPECT_TRUE(wnd->ShutdownDone());
}

// A page the user opened, shown over the start page, closes itself when clicked: the start page
// beneath shows again, drawn anew, and the user's next click reaches it (it starts a device).
TEST_F(MainWebWndTest, APageThatClosesItselfBringsBackThePageBeneathWhichTakesTheClicks) {
  pagetest::PageServer site;
  site.Add("/closing", "<html><body style='margin:0;background:#00c000;height:2000px'>"
                       "<script>onclick = function() { window.close(); };</script></body></html>");
  const RECT probe = PageRect(kDevX - 140, kDevY);  // the first device button's border
  auto pixel = [&] {
    auto px = uitest::Capture(*wnd, probe);
    return px.empty() ? 0u : px[0];
  };
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift <= 16; shift += 8)
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 40) return false;
    return true;
  };
  const uint32_t startPage = pixel();
  wnd->PostMessage(WM_BROWSER_NAVIGATE, 0,
                   reinterpret_cast<LPARAM>(new CDuiString(codepage::Utf8ToUtf16(site.Url("/closing")))));
  ASSERT_TRUE(uitest::PumpUntil([&] { return near(pixel(), 0x00C000); }, kHangMs)) << (uitest::Shot("opened"), "");
  auto& browsers = wnd->Browser()->clientHandler->browsers;
  ASSERT_EQ(browsers.size(), 2u);
  ClickDevice(0);
  ASSERT_TRUE(uitest::PumpUntil([&] { return browsers.size() == 1; }, kHangMs)) << "the page did not close itself";
  ASSERT_TRUE(uitest::PumpUntil([&] { return near(pixel(), startPage); }, kHangMs)) << (uitest::Shot("closed"), "");
  EXPECT_EQ(wnd->Browser()->ShownBrowser(), wnd->Browser()->GetBrowser(1));
  OpenDevice(0);
  EXPECT_EQ(wnd->PlayerWindows().size(), 1u);
}

TEST(PageScript, TextsAreEscapedForAStringLiteral) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"abc 中文", u"abc 中文"},
      {u"it's", u"it\\'s"},
      {u"a\"b\\c", u"a\\\"b\\\\c"},
      {u"l1\nl2\r\t", u"l1\\nl2\\r\\t"},
      {u"</script>", u"\\u003C/script\\u003E"},
      {u"\u2028\u2029\x01", u"\\u2028\\u2029\\u0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(JsEscape(c.in), c.out) << codepage::Utf16ToUtf8(c.in);
  EXPECT_EQ(PageCall(u"ZV_Version", CDuiString(u"1.0.0.2")), u"ZV_Version('1.0.0.2')");
}

}  // namespace

int main(int argc, char** argv) {
  // A player's words are the parent's process id and the main window's handle alone.
  if (argc == 2 && getenv(kFakePlayerEnv)) return RunFakePlayer(argv);
  if (const char* main = getenv(kForeignEnv)) return RunForeignProcess(static_cast<HWND>(strtol(main, nullptr, 10)));
  // The program reads cfg.ini beside itself: run from a folder of its own.
  if (!getenv(kRelocatedEnv)) {
    TempDir* home = new TempDir();  // removed by the relocated run
    std::string copy = home->File("main_web_wnd_test");
    std::error_code ec;
    std::filesystem::create_hard_link(GetModulePath(), copy, ec);
    if (ec) std::filesystem::copy_file(GetModulePath(), copy, ec);
    if (!ec) {
      setenv(kRelocatedEnv, home->Path().c_str(), 1);
      execv(copy.c_str(), argv);
    }
  }
  InitAppContext();
  RegisterInProcessMessages();
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  if (const char* home = getenv(kRelocatedEnv)) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  return result;
}
