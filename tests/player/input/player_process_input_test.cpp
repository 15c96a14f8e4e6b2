// The real player process, launched as the main program launches it, driven with X input
// against the device peer: the datagrams at its controller recorder, the paste bound, the
// device clipboard on the desktop's clipboard, screenshots and the "more" menu's state.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/encoding.h"
#include "peers/device/test_pattern.h"
#include "recording_sink.h"
#include "tests/player/window/player_session.h"
// After the session header, which brings Xlib last.
#include <X11/extensions/XTest.h>

namespace {

using namespace pwtest;

// Reads the whole file as raw bytes; a path that cannot be opened yields an empty string rather
// than an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Real X input from the test process.
class Keyboard {
 public:
  // Opens a second connection to the display named by DISPLAY; the fake events go through the
  // XTEST extension on it, so the player receives them as it would from real hardware.
  Keyboard() : d_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (d_) XCloseDisplay(d_);
  }
  void Key(const char* keysym, bool down) {
    // The keysym name is turned into a keycode of the current keyboard map; XFlush sends the event
    // at once instead of leaving it in Xlib's buffer while the test pumps and waits.
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XStringToKeysym(keysym)), down ? True : False, CurrentTime);
    XFlush(d_);
  }
  void Chord(const std::vector<const char*>& keys) {
    // Presses in the given order and releases in reverse, so {"Control_L", "v"} gives Ctrl down, v
    // down, v up, Ctrl up.
    for (const char* k : keys) Key(k, true);
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) Key(*it, false);
  }
  void MoveTo(long x, long y) {
    // Screen -1 moves the pointer on its current screen; x and y are absolute root-window
    // coordinates, as OnScreen returns them.
    XTestFakeMotionEvent(d_, -1, static_cast<int>(x), static_cast<int>(y), CurrentTime);
    XFlush(d_);
  }
  void Button(int b, bool down) {
    // Button 1 is the left button and 3 the right, as the pinch below uses it.
    XTestFakeButtonEvent(d_, static_cast<unsigned>(b), down ? True : False, CurrentTime);
    XFlush(d_);
  }

 private:
  Display* d_;
};

// Where the player's skin puts a control in a client area of the given size.
RECT ControlRectIn(const std::string& skinFile, const char16_t* name, long width, long height, bool menuOpen) {
  // The builder asks for the custom "MediaPlayer" class; a plain control stands in for it so the
  // layout keeps its room, and any other unknown class gets null.
  struct Callback : IDialogBuilderCallback {
    CControlUI* CreateControl(const char16_t* cls) override {
      return std::u16string(cls) == u"MediaPlayer" ? new CControlUI : nullptr;
    }
  } cb;
  CPaintManagerUI pm;
  CDialogBuilder builder;
  // A fresh control tree separate from the player's own; if the skin cannot be built, the result
  // is an empty rectangle.
  CControlUI* root = builder.Create(CDuiString(codepage::Utf8ToUtf16(skinFile)), &cb, &pm);
  if (!root) return RECT{};
  // Control positions are taken with the second page (index 1) of "tab" selected.
  if (auto* tab = dynamic_cast<CTabLayoutUI*>(root->FindControlByName(u"tab"))) tab->SelectItem(1);
  // menuOpen has to match the player's state, because the open menu takes room in the layout and
  // moves the other controls.
  if (CControlUI* menu = root->FindControlByName(u"menu_more")) menu->SetVisible(menuOpen);
  PlayerToolbar(root).Fit(width);  // labels or glyphs, as the player shows them at this width
  // Laid out at the client size from the origin, so the rectangle found is relative to the client
  // area; a name that is not found gives an empty rectangle.
  root->SetPos(RECT{0, 0, width, height});
  RECT rc{};
  if (CControlUI* c = root->FindControlByName(name)) rc = c->GetPos();
  // The root is owned here and deleted once the position is copied out.
  delete root;
  return rc;
}

// Members are built in declaration order, so the folder and the peer exist before Start, and the
// destructor body asks the player to close before any member is torn down.
struct InputPlayer {
  ProgramFolder folder;
  zvtest::DevicePeerRunner peer;
  MainWindow main;
  XScreen screen;
  Keyboard x;
  ProcessPtr process;
  Window xwin = 0;
  std::string name;
  std::string skinFile;

  ~InputPlayer() {
    if (main.registered) PostMessage(main.registered, WM_CLOSE, 0, 0);
    // Pumps for up to 30 s until the process has exited, so the player does not outlive the peer
    // and the folder it uses.
    if (process) main.PumpUntil([&] { return process->Wait(0) == WaitResult::Signaled; }, 30000);
  }
  // The program folder gets a skin of its own: the player's, with one two-way "more" menu item.
  void WriteSkin() {
    std::error_code ec;
    // Errors are ignored through ec: a missing old skin is not a failure.
    std::filesystem::remove(folder.Dir() + "/skin", ec);
    std::filesystem::create_directories(folder.Dir() + "/skin");
    // Every entry of the built skin is linked in so images and other files resolve; player.xml is
    // then unlinked so the edited copy below does not write through the link into the build's
    // skin.
    for (auto& e : std::filesystem::directory_iterator(std::string(ZV_BIN_DIR) + "/skin"))
      std::filesystem::create_symlink(e.path(), folder.Dir() + "/skin/" + e.path().filename().string(), ec);
    std::filesystem::remove(folder.Dir() + "/skin/player.xml", ec);
    std::string xml = ReadAll(std::string(ZV_BIN_DIR) + "/skin/player.xml");
    // A GET to the peer's HTTP port with {local} and {index} left for the player to fill;
    // state_dict maps a state value to the button to show. The test later waits for the path
    // /menu/flash?i=4, 4 being the idx in the device's labelObj.
    const std::string definition = R"({"events":{"get":"http://{local}:)" + std::to_string(peer.Ports().http) +
                                   R"(/menu/flash?i={index}"},"state_dict":{"1":"flash_on","2":"flash_off"}})";
    // The definition travels Base64-encoded in userdata; the two buttons have solid red and green
    // backgrounds so a screen capture can tell which one is shown.
    const std::string item = "<HorizontalLayout name=\"item_flash\" height=\"36\" userdata=\"" +
                             Base64Codec().Encode(reinterpret_cast<const unsigned char*>(definition.data()),
                                                  definition.size()) +
                             "\"><Button name=\"flash_on\" bkcolor=\"#FFFF0000\"/>"
                             "<Button name=\"flash_off\" bkcolor=\"#FF00FF00\"/></HorizontalLayout>";
    const std::string empty = "<VerticalLayout name=\"list_btn\" childpadding=\"2\" inset=\"2,4,2,4\"/>";
    // If the skin lacks this exact empty element the XML stays unchanged and the menu gets no
    // item.
    size_t at = xml.find(empty);
    if (at != std::string::npos)
      xml.replace(at, empty.size(),
                  "<VerticalLayout name=\"list_btn\" childpadding=\"2\" inset=\"2,4,2,4\">" + item + "</VerticalLayout>");
    // Setting skinFile makes OnScreen measure with this edited skin instead of the built one.
    skinFile = folder.Dir() + "/skin/player.xml";
    std::ofstream(skinFile) << xml;
  }
  bool Start(const std::vector<std::string>& peerArgs) {
    // The counter makes each Start in this process unique and the pid separates concurrent runs;
    // the name is both the device id and the window title searched for on the screen.
    static int n = 0;
    name = "zv-input-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    std::string why;
    if (!peer.Start(peerArgs, &why)) {
      ADD_FAILURE() << why;
      return false;
    }
    WriteSkin();
    const std::string ctrl = std::to_string(peer.Ports().ctrl);
    // The control port is given both as port and as the only entry of list, so datagrams go to the
    // peer's controller recorder; labelObj is itself a JSON string, hence the escaped quotes.
    std::string json = "{\"id\":\"" + name + "\",\"addr\":\"rtsp://127.0.0.1:" + std::to_string(peer.Ports().rtsp) +
                       "/desktop\",\"port\":\"" + ctrl + "\",\"token\":\"tester##pw\",\"name\":\"" + name +
                       "\",\"list\":\"127.0.0.1:" + ctrl + "\",\"orient\":0,\"l_ip\":\"127.0.0.1\",\"hIp\":\"127.0.0.1\"" +
                       ",\"snap_ch\":\"http://127.0.0.1:" + std::to_string(peer.Ports().http) +
                       "/screenshot\",\"labelObj\":\"{\\\"idx\\\":\\\"4\\\"}\"}";
    GetAppContext()->session.idleLimit = 600;
    CDevInfo dev{CDuiString(codepage::Utf8ToUtf16(json))};
    // The variable points the launch at the program in the test folder only during this call;
    // unsetting it keeps later launches from inheriting it.
    setenv(kExecPlayerVariable, folder.Program().c_str(), 1);
    process = dev.LaunchPlayerProcess();
    unsetenv(kExecPlayerVariable);
    if (!process) return false;
    // Three waits in order: the player registers with the main window, its X window appears under
    // the name, and the media control shows a picture.
    if (!main.PumpUntil([&] { return main.registered != 0; })) return false;
    if (!main.PumpUntil([&] { return (xwin = screen.Find(name)) != 0; })) return false;
    // A picture is up: the picture rectangle is known to the input mapping.
    return main.PumpUntil([&] { return CheckPicture(screen, OnScreen(u"media")).Looks(); });
  }
  RECT Client() {
    RECT c{};
    // The player window's client rectangle in root coordinates.
    screen.Geometry(xwin, &c);
    return c;
  }
  RECT OnScreen(const char16_t* control, bool menuOpen = false) {
    RECT c = Client();
    RECT r = ControlRectIn(skinFile.empty() ? std::string(ZV_BIN_DIR) + "/skin/player.xml" : skinFile, control,
                           RectWidth(c), RectHeight(c), menuOpen);
    // Client-relative to screen: a client at (100, 50) and a control at (10, 20, 70, 40) give
    // (110, 70, 170, 90).
    return RECT{c.left + r.left, c.top + r.top, c.left + r.right, c.top + r.bottom};
  }
  void Click(const RECT& r) {
    x.MoveTo((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    // Lets the player handle the motion before the press, so the press lands where the pointer now
    // is.
    main.PumpFor(50);
    x.Button(1, true);
    x.Button(1, false);
  }
  std::vector<std::string> Datagrams() {
    std::vector<std::string> out;
    // The full record of the ctrl_udp channel on each call, so counts are cumulative since the
    // peer started.
    for (const Json::Value& v : peer.Records("ctrl_udp")) out.push_back(v["hex"].asString());
    return out;
  }
  // Waits until the recorder holds `count` datagrams.
  bool WaitDatagrams(size_t count) {
    // Waits for at least `count`; exact counts are checked at the end of the test.
    return main.PumpUntil([&] { return Datagrams().size() >= count; });
  }
  // Puts text on the desktop's clipboard from another program (xclip serves it until replaced).
  void SetClipboard(const std::string& utf8) {
    std::string path = folder.Dir() + "/clip.txt";
    std::ofstream(path) << utf8;
    // xclip stays in the background serving the selection, bounded by timeout 60; the trailing &
    // lets system return at once. The wait below gives it up to 10 s and its result is not
    // checked.
    std::string cmd = "timeout 60 xclip -i -selection clipboard '" + path + "' >/dev/null 2>&1 &";
    ASSERT_EQ(system(cmd.c_str()), 0);
    main.PumpUntil([&] { return ReadClipboard() == utf8; }, 10000);
  }
  static std::string ReadClipboard() {
    std::string out;
    // Output is read until EOF; nothing on the clipboard, or a timeout, gives an empty string.
    if (FILE* p = popen("timeout 10 xclip -o -selection clipboard 2>/dev/null", "r")) {
      char buf[512];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
};

// With ZV_UI_SHOTS naming a folder, saves the screen there as name.png (for looking at it).
void Shot(const std::string& name) {
  const char* dir = getenv("ZV_UI_SHOTS");
  // Unset or empty means no screenshots, and a failed capture only prints a note.
  if (!dir || !*dir) return;
  std::string cmd = "import -window root '" + std::string(dir) + "/" + name + ".png' >/dev/null 2>&1";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "no screenshot %s\n", name.c_str());
}

// Both tests need an X display and xclip on the PATH; either missing skips them.
bool HaveTools() { return getenv("DISPLAY") && system("command -v xclip >/dev/null 2>&1") == 0; }

TEST(PlayerInputProcess, ClickDragPinchKeysAndPasteReachTheDeviceExactly) {
  if (!HaveTools()) GTEST_SKIP() << "needs an X display and xclip";
  InputPlayer p;
  ASSERT_TRUE(p.Start({}));
  const RECT media = p.OnScreen(u"media");
  // Every pointer message carries the picture size w×h; positions are relative to the media
  // control, so MoveTo(media.left + 100, media.top + 50) sends x 100, y 50.
  const uint16_t w = static_cast<uint16_t>(RectWidth(media)), h = static_cast<uint16_t>(RectHeight(media));
  size_t before = p.Datagrams().size();  // none unless something was sent at start
  std::vector<Bytes> expected;

  // A click.
  p.x.MoveTo(media.left + 100, media.top + 50);
  p.main.PumpFor(100);
  p.x.Button(1, true);
  p.x.Button(1, false);
  // A click is two messages at one place: pressed 1, then 0.
  expected.push_back(ButtonMsg(1, 100, 50, w, h));
  expected.push_back(ButtonMsg(0, 100, 50, w, h));
  ASSERT_TRUE(p.WaitDatagrams(before + expected.size()));
  // A drag (in one step: one motion message).
  p.main.PumpFor(600);  // no double click
  p.x.Button(1, true);
  // The press must be recorded before the move so the motion datagram follows it; the +1 counts
  // the press pushed just below.
  ASSERT_TRUE(p.WaitDatagrams(before + expected.size() + 1));
  p.x.MoveTo(media.left + 160, media.top + 120);
  expected.push_back(ButtonMsg(1, 100, 50, w, h));
  // One MoveTo jump is one motion message at the new position.
  expected.push_back(MotionMsg(160, 120, w, h));
  ASSERT_TRUE(p.WaitDatagrams(before + expected.size()));
  p.x.Button(1, false);
  expected.push_back(ButtonMsg(0, 160, 120, w, h));
  ASSERT_TRUE(p.WaitDatagrams(before + expected.size()));
  // A right-button pinch, spread by moving right.
  p.x.MoveTo(media.left + 200, media.top + 200);
  p.main.PumpFor(100);
  p.x.Button(3, true);
  // The right-button press puts two fingers on the pointer's x, 50 above and below it: pointer y
  // 200 gives 150 and 250.
  expected.push_back(TouchMsg(5, 200, 150, 200, 250, w, h));
  ASSERT_TRUE(p.WaitDatagrams(before + expected.size()));
  p.x.MoveTo(media.left + 230, media.top + 200);
  // 30 to the right spreads each finger by 30: 150 becomes 120 and 250 becomes 280.
  expected.push_back(TouchMsg(2, 200, 120, 200, 280, w, h));
  ASSERT_TRUE(p.WaitDatagrams(before + expected.size()));
  p.x.Button(3, false);
  // The release lifts both fingers where they last were.
  expected.push_back(TouchMsg(6, 200, 120, 200, 280, w, h));
  ASSERT_TRUE(p.WaitDatagrams(before + expected.size()));
  // Each key.
  const std::pair<const char*, Bytes> keys[] = {
      {"Escape", CommandMsg(257, 5)}, {"BackSpace", CommandMsg(258, 1)}, {"Delete", CommandMsg(258, 1)},
      {"Return", CommandMsg(258, 2)}, {"Right", CommandMsg(258, 3)},     {"Left", CommandMsg(258, 4)},
      {"Up", CommandMsg(258, 5)},     {"Down", CommandMsg(258, 6)},
  };
  for (const auto& k : keys) {
    // One chord per key, and one command datagram each; BackSpace and Delete send the same
    // command.
    p.x.Chord({k.first});
    expected.push_back(k.second);
    ASSERT_TRUE(p.WaitDatagrams(before + expected.size())) << k.first;
  }
  // A paste of 2048 units: the box, and nothing sent.
  p.SetClipboard(std::string(2048, 'a'));
  p.x.Chord({"Control_L", "v"});
  Window box = 0;
  ASSERT_TRUE(p.main.PumpUntil([&] { return (box = p.screen.Find("温馨提示")) != 0; }));
  // The notice is closed and waited away before the next paste.
  p.screen.RequestClose(box);
  ASSERT_TRUE(p.main.PumpUntil([&] { return p.screen.Find("温馨提示") == 0; }));
  // A paste that fits: its pieces are the next datagrams.
  const std::string pasted = std::string(57, 'p') + u8"粘贴😀";
  p.SetClipboard(pasted);
  p.x.Chord({"Control_L", "v"});
  expected.push_back(TextMsg(std::string(57, 'p')));
  expected.push_back(TextMsg(u8"粘贴😀"));
  ASSERT_TRUE(p.WaitDatagrams(before + expected.size()));
  // Time for any extra datagram to arrive, so the exact-count check below can catch it.
  p.main.PumpFor(300);

  std::vector<std::string> got = p.Datagrams();
  ASSERT_EQ(got.size(), before + expected.size());
  // Compared as hex, the form the peer records, with the index in the message.
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[before + i], Hex(expected[i])) << i;
  // The route list held only the device: each datagram reached it once.
}

TEST(PlayerInputProcess, ClipboardScreenshotsAndTheMoreMenu) {
  if (!HaveTools()) GTEST_SKIP() << "needs an X display and xclip";
  InputPlayer p;
  // The peer serves this clipboard text, reports menu state 2, and sends a 64×112 picture at 2
  // frames per second.
  ASSERT_TRUE(p.Start({"--clipboard-text", u8"设备上的字 😀 end", "--menu-state", "2", "--width", "64", "--height",
                       "112", "--fps", "2"}));
  // Copy: the device's text on the desktop's clipboard, exactly.
  p.SetClipboard("before");
  p.x.Chord({"Control_L", "c"});
  ASSERT_TRUE(p.main.PumpUntil([&] { return InputPlayer::ReadClipboard() == u8"设备上的字 😀 end"; }));

  // Screenshot: the PNG the peer served, byte for byte, and the notice.
  const int64_t first = static_cast<int64_t>(MonotonicMs() * 2 / 1000);
  p.Click(p.OnScreen(u"btn_snap"));
  Window box = 0;
  ASSERT_TRUE(p.main.PumpUntil([&] { return (box = p.screen.Find("温馨提示")) != 0; }));
  const int64_t last = static_cast<int64_t>(MonotonicMs() * 2 / 1000);
  p.screen.RequestClose(box);
  // The notice is modal: the player takes no click until it has gone.
  ASSERT_TRUE(p.main.PumpUntil([&] { return p.screen.Find("温馨提示") == 0; }));
  std::vector<std::string> files;
  // The player's image folder has to hold exactly one file, named from "showpic_", the device name
  // and "_".
  for (auto& e : std::filesystem::directory_iterator(p.folder.Dir() + "/image")) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  // rfind at position 0 returning 0 is a starts-with test.
  EXPECT_EQ(std::filesystem::path(files[0]).filename().string().rfind("showpic_" + p.name + "_", 0), 0u);
  const std::string saved = ReadAll(files[0]);
  bool same = false;
  // Each candidate frame's pattern PNG is built and compared byte for byte with the saved file.
  for (int64_t n = first; n <= last && !same; ++n) {
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(EncodePatternPng(64, 112, n, &png, &error)) << error;
    same = saved == std::string(png.begin(), png.end());
  }
  EXPECT_TRUE(same) << "the saved screenshot is not the peer's PNG";

  // The "more" menu: 40 pixels wider, its item's state "2" shows the second button.
  const RECT before = p.Client();
  p.Click(p.OnScreen(u"btn_more"));
  // The open menu widens the client area by 40 pixels.
  ASSERT_TRUE(p.main.PumpUntil([&] { return RectWidth(p.Client()) == RectWidth(before) + 40; }));
  // Up to 30 s for the peer to record the menu item's GET with the device's index.
  ASSERT_TRUE(p.peer.WaitForRecords("http", 1, 30000, nullptr,
                                    [](const Json::Value& v) { return v["url"].asString() == "/menu/flash?i=4"; }));
  // Fraction of the item's pixels equal to a colour, compared as 0xRRGGBB; an empty capture counts
  // as 0.
  auto share = [&](uint32_t colour) {
    RECT menu = p.OnScreen(u"item_flash", true);
    std::vector<uint32_t> px = p.screen.Capture(menu);
    size_t n = 0;
    for (uint32_t c : px) n += c == colour;
    return px.empty() ? 0.0 : static_cast<double>(n) / px.size();
  };
  // State "2" must show only flash_off: over half green and no red at all.
  EXPECT_TRUE(p.main.PumpUntil([&] { return share(0x00FF00) > 0.5 && share(0xFF0000) == 0; }))
      << "green " << share(0x00FF00) << " red " << share(0xFF0000);
  Shot("player_more_menu_state_2");
  // Measured with the menu open, since that is the layout the player now shows.
  p.Click(p.OnScreen(u"btn_more", true));
  ASSERT_TRUE(p.main.PumpUntil([&] { return RectWidth(p.Client()) == RectWidth(before); }));
}

}  // namespace

int main(int argc, char** argv) { return pwtest::RunPlayerTests(argc, argv); }
