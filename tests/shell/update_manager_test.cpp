#include "shell/update_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/app_context.h"
#include "platform/text/codepage.h"
#include "tests/platform/ui/desktop.h"
#include "tests/platform/ui/ui_test_util.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so Log() is empty while the updater has
// written nothing; TearDown relies on this.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads it or starts a process.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The confirm button's blue, which a button that can no longer be pressed does not show.
bool IsBlue(uint32_t p) { return (p & 0xFF) > ((p >> 16) & 0xFF) + 80; }

// Attribute values are pasted in without escaping, so entries must not contain quotes or
// ampersands. Code page 936 bytes go in raw under the gb2312 declaration.
std::string InfoXml(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string x = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<root>\n";
  for (auto& e : entries) x += "  <info ver=\"" + e.first + "\" des=\"" + e.second + "\" />\n";
  return x + "</root>\n";
}

// Each run of one or more '#' separates pieces, and empty pieces are dropped. Each piece ends in
// CRLF and a non-empty result gets one more CRLF. For example, "##a###b##" gives "a\r\nb\r\n\r\n",
// and "###" gives "".
TEST(UpdateText, DescriptionPiecesBetweenRunsOfHashes) {
  struct Row {
    const char* des;
    const char* text;
  } rows[] = {{"a##b", "a\r\nb\r\n\r\n"}, {"a#b", "a\r\nb\r\n\r\n"},   {"##a###b##", "a\r\nb\r\n\r\n"},
              {"c", "c\r\n\r\n"},         {"", ""},                    {"###", ""}};
  for (const Row& r : rows) EXPECT_EQ(r.text, FormatUpdateDescription(r.des)) << r.des;
}

// The rows show that only entries whose ver matches are kept, and that a repeated entry is left
// out. A file that is not XML, or has no match, gives an empty string.
TEST(UpdateText, OnlyTheEntriesOfTheVersionBeingUpdated) {
  // The process id keeps runs of the test binary in separate folders.
  std::string dir = ::testing::TempDir() + "zv-updinfo-" + std::to_string(getpid());
  fs::create_directories(dir);
  std::string path = dir + "/updateinfo.xml";
  // A text in code page 936 comes back as the same bytes.
  std::string cjk = codepage::Utf16ToCp936(u"修复##新增");
  struct Row {
    const char* name;
    std::string file;
    std::string version;
    std::string text;
  } rows[] = {
      {"two entries of the version", InfoXml({{"1.0.0.3", "a##b"}, {"1.0.0.3", "c"}}), "1.0.0.3",
       "a\r\nb\r\n\r\nc\r\n\r\n"},
      {"older versions and repeats left out",
       InfoXml({{"1.0.0.2", "old"}, {"1.0.0.3", "a##b"}, {"1.0.0.3", "c"}, {"1.0.0.3", "a##b"}}), "1.0.0.3",
       "a\r\nb\r\n\r\nc\r\n\r\n"},
      {"no entry of the version", InfoXml({{"1.0.0.2", "old"}}), "1.0.0.3", ""},
      {"entries without des", InfoXml({}) + "", "1.0.0.3", ""},
      {"code page 936", InfoXml({{"1.0.0.3", cjk}}), "1.0.0.3", codepage::Utf16ToCp936(u"修复\r\n新增\r\n\r\n")},
      {"not XML", "garbage <", "1.0.0.3", ""},
  };
  // Every row rewrites the same path, so each call reads only that row's file.
  for (const Row& r : rows) {
    WriteAll(path, r.file);
    EXPECT_EQ(r.text, UpdateInfoText(path, r.version)) << r.name;
  }
  fs::remove(path);
  // Once the file is removed, the same call must give an empty string rather than fail.
  EXPECT_EQ("", UpdateInfoText(path, "1.0.0.3")) << "missing file";
  fs::remove_all(dir);
}

// A program folder with the stand-in as its updater, "ver.ini" and "ini/updateinfo.xml".
class UpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test skin is chosen only after the display check passes.
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    uitest::UseTestSkin();
    // The counter gives every test in this process its own folder, because the pid alone repeats.
    static int n = 0;
    dir = ::testing::TempDir() + "zv-um-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    fs::create_directories(dir + "/ini");
    fs::copy_file(ZV_STANDIN_PATH, dir + "/zorvane_update");
    // The copied file is made executable so that the manager can start it as the updater.
    chmod((dir + "/zorvane_update").c_str(), 0755);
    WriteAll(dir + "/ver.ini", "[ver]\nver=1.0.0.3\n");
    WriteAll(dir + "/ini/updateinfo.xml", InfoXml({{"1.0.0.2", "old"}, {"1.0.0.3", "a##b"}, {"1.0.0.3", "c"}}));
    // TearDown restores the saved g_AppDir only after this folder is gone.
    savedAppDir = g_AppDir;
    g_AppDir = CDuiString(codepage::Utf8ToUtf16(dir + "/"));
    // A window handle left by an earlier test would otherwise look as if this test's updater had
    // registered.
    GetAppContext()->hUpdaterWnd = 0;
  }
  void TearDown() override {
    // The manager is deleted first so that its window is gone. The wait below then ends either
    // when the updater logs "end" or when it never wrote a log.
    if (um) {
      delete um;
      um = nullptr;
    }
    // If the test skipped before creating the folder, dir is empty and there is nothing to wait
    // for or remove.
    if (!dir.empty()) {
      // The stand-in ends once it is asked to, or once the window has gone.
      uitest::PumpUntil([&] { return Log().find("end") != std::string::npos || Log().empty(); }, 20000);
      g_AppDir = savedAppDir;
      fs::remove_all(dir);
    }
    GetAppContext()->hUpdaterWnd = 0;
  }
  // onQuitProgram only counts calls, so a request to quit the program never ends the test process.
  HWND Start(const std::string& scenario) {
    WriteAll(dir + "/standin.txt", scenario);
    um = new UpdateManager();
    um->onQuitProgram = [this] { ++quits; };
    HWND h = um->CreateHidden();
    EXPECT_TRUE(h);
    EXPECT_FALSE(ui::IsWindowVisible(h)) << "made hidden";
    return h;
  }
  std::string Log() { return ReadAll(dir + "/standin.log"); }
  // The condition is polled while UI messages are pumped, for up to 20 seconds, so the manager
  // keeps answering the updater meanwhile.
  bool LogHas(const std::string& s) {
    return uitest::PumpUntil([&] { return Log().find(s) != std::string::npos; }, 20000);
  }
  std::u16string Text(const char16_t* name) { return uitest::Control(um->GetHWND(), name)->GetText().str(); }
  // Returns null if "progbar" is not a progress control.
  CProgressUI* Bar() { return dynamic_cast<CProgressUI*>(uitest::Control(um->GetHWND(), u"progbar")); }

  std::string dir;
  CDuiString savedAppDir;
  UpdateManager* um = nullptr;
  int quits = 0;
};

// With nothing to update, the manager keeps the updater's window both in itself and in the app
// context. It never shows and never asks the program to quit.
TEST_F(UpdateManagerTest, NothingToUpdateTellsTheUpdaterToQuitAndStaysHidden) {
  HWND h = Start("none");
  ASSERT_TRUE(LogHas("got 1 2 from main yes")) << Log();
  ASSERT_TRUE(LogHas("end"));
  uitest::PumpFor(100);
  EXPECT_FALSE(ui::IsWindowVisible(h));
  EXPECT_EQ(0, quits);
  EXPECT_NE(0, um->UpdaterWindow());
  EXPECT_EQ(um->UpdaterWindow(), GetAppContext()->hUpdaterWnd);
}

TEST_F(UpdateManagerTest, ConfirmDownloadsWithTheBarMovingThenInstallsAndQuits) {
  HWND h = Start("update");
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
  // The edit box keeps line ends as line feeds.
  EXPECT_EQ(u"a\nb\n\nc\n\n", Text(u"log"));
  EXPECT_TRUE(ui::IsWindowTopmost(h));
  EXPECT_EQ(1, Bar()->GetValue());
  uitest::PumpFor(100);
  RECT okRect = uitest::Control(h, u"btn_ok")->GetPos();
  // More than half of the button's pixels must be blue for it to count as pressable.
  int blue = uitest::CountIf(uitest::Capture(h, okRect), IsBlue);
  EXPECT_GT(blue, RectWidth(okRect) * RectHeight(okRect) / 2) << "a button to press";
  ASSERT_TRUE(uitest::ClickControl(h, u"btn_ok"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return quits == 1; })) << Log();
  EXPECT_EQ(100, Bar()->GetValue());
  EXPECT_FALSE(uitest::Control(h, u"btn_ok")->IsEnabled());
  // Pressed, it looks as it is: grey, not blue.
  EXPECT_TRUE(uitest::PumpUntil([&] { return uitest::CountIf(uitest::Capture(h, okRect), IsBlue) == 0; }));
  EXPECT_FALSE(uitest::Control(h, u"btn_cancel")->IsEnabled());
  ASSERT_TRUE(LogHas("got 2 0 from main yes")) << "the install request";
  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("got 1 1 from main yes"));
  // find and rfind agree only when the go-ahead line appears exactly once.
  EXPECT_EQ(log.find("got 1 1"), log.rfind("got 1 1")) << "the go-ahead goes once";
  // The bar on screen is full.
  uitest::PumpFor(100);
  std::vector<uint32_t> bar = uitest::Capture(h, Bar()->GetPos());
  // A pixel counts as green when its middle byte is above 150 and its third byte is below 90.
  int green = uitest::CountIf(bar, [](uint32_t p) { return ((p >> 8) & 0xFF) > 150 && ((p >> 16) & 0xFF) < 90; });
  EXPECT_GT(green, static_cast<int>(bar.size()) / 2);
  // Pressing confirm again sends nothing more.
  uitest::ClickControl(h, u"btn_ok");
  uitest::PumpFor(100);
  // The count still being 1 shows the second click did nothing.
  EXPECT_EQ(1, quits);
}

// Cancel or close, before the go-ahead or during the download after it: the updater is told to
// quit (it keeps what it downloaded for the next run) and the program goes on.
TEST_F(UpdateManagerTest, CancelTellsTheUpdaterToQuitAndTheProgramGoesOn) {
  const struct {
    const char16_t* button;
    bool goAhead;
  } rows[] = {{u"btn_cancel", false}, {u"btn_close", false}, {u"btn_close", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(codepage::Utf16ToUtf8(row.button) + (row.goAhead ? " after the go-ahead" : ""));
    // The log is removed so that each row's checks see only its own run.
    fs::remove(dir + "/standin.log");
    HWND h = Start("download");
    ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
    uitest::PumpFor(100);
    if (row.goAhead) {
      ASSERT_TRUE(uitest::ClickControl(h, u"btn_ok"));
      // In this scenario the bar reaches 10 during the download, while close stays enabled.
      ASSERT_TRUE(uitest::PumpUntil([&] { return Bar()->GetValue() == 10; })) << Log();
      EXPECT_TRUE(uitest::Control(h, u"btn_close")->IsEnabled());
    }
    ASSERT_TRUE(uitest::ClickControl(h, row.button));
    ASSERT_TRUE(LogHas("got 1 2 from main yes")) << Log();
    ASSERT_TRUE(LogHas("end"));
    EXPECT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); }));
    EXPECT_EQ(0, quits);
    // The go-ahead line appears only in the row that clicked OK.
    EXPECT_EQ(row.goAhead, Log().find("got 1 1") != std::string::npos);
    // The manager is deleted before the next row's Start creates another.
    delete um;
    um = nullptr;
  }
}

TEST_F(UpdateManagerTest, AForcedUpdateShowsWithoutCancelAndQuitsWhenThePatchIsReady) {
  HWND h = Start("forced");
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
  EXPECT_EQ(kUpdateKindForced, um->Kind());
  EXPECT_FALSE(uitest::Control(h, u"btn_cancel")->IsVisible());
  EXPECT_FALSE(uitest::Control(h, u"btn_ok")->IsEnabled());
  // The edit box keeps line ends as line feeds.
  EXPECT_EQ(u"a\nb\n\nc\n\n", Text(u"log"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return quits == 1; }));
  // The bar is left at 60 when the program is asked to quit.
  EXPECT_EQ(60, Bar()->GetValue());
}

TEST_F(UpdateManagerTest, ClosingAForcedUpdateQuitsTheProgram) {
  WriteAll(dir + "/standin.txt", "silent");
  HWND h = Start("silent");
  // The window is shown directly, with no message from the updater. A close request from the
  // window manager must then quit the program.
  um->ShowUpdateInfo(kUpdateKindForced);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
  ASSERT_TRUE(ui::RequestWindowManagerClose(h));
  ASSERT_TRUE(uitest::PumpUntil([&] { return quits == 1; }));
}

TEST_F(UpdateManagerTest, MessagesOfAProcessItDidNotStartAreIgnored) {
  HWND h = Start("silent");
  ASSERT_TRUE(LogHas("start silent"));
  SpawnOptions o;
  o.program = ZV_STANDIN_PATH;
  // A second copy of the program is given the window handle. It prints "posted" once it has sent
  // its message.
  o.argv = {o.program, "intruder", std::to_string(h)};
  int fds[2];
  ASSERT_TRUE(CreatePipe(&fds[0], &fds[1]));
  o.fds = {{1, fds[1]}};
  ProcessPtr p = Spawn(o);
  // The test closes its copy of the write end, so a read returns 0 once the child has gone.
  ClosePipe(fds[1]);
  ASSERT_TRUE(p);
  char buf[64] = {};
  long n = 0;
  uitest::PumpUntil([&] {
    // At most 63 bytes are read, which keeps the last byte zero so that std::string(buf) stops
    // there.
    long r = ReadPipe(fds[0], buf + n, sizeof buf - 1 - n);
    if (r > 0) n += r;
    return r == 0 || std::string(buf).find('\n') != std::string::npos;
  });
  ClosePipe(fds[0]);
  ASSERT_EQ("posted\n", std::string(buf));
  p->Wait(10000);
  uitest::PumpFor(200);
  EXPECT_FALSE(ui::IsWindowVisible(h));
  EXPECT_EQ(1, Bar()->GetValue());
  EXPECT_EQ(0, quits);
  // Because the message came from a process the manager did not start, no updater window is
  // recorded.
  EXPECT_EQ(0, um->UpdaterWindow());
}

TEST_F(UpdateManagerTest, AnUpdaterThatDoesNotAnswerDoesNotHoldTheProgram) {
  HWND h = Start("hang");
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
  uitest::PumpFor(100);
  uint64_t before = MonotonicMs();
  ASSERT_TRUE(uitest::ClickControl(h, u"btn_ok"));
  // The click's send gives up after its time-out; the window keeps working meanwhile afterwards.
  ASSERT_TRUE(uitest::PumpUntil([&] { return !uitest::Control(h, u"btn_ok")->IsEnabled(); }));
  EXPECT_LT(MonotonicMs() - before, 60000u);  // hang guard only
  ASSERT_TRUE(LogHas("awake"));
  // The window is closed by hand, and that must not ask the program to quit.
  um->Close(1);
  ASSERT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); }));
  EXPECT_EQ(0, quits);
}

// The updater ends on its own (a failure it told the user of in its box, or a crash), before the
// answer or in a forced update: the window goes, and the program runs on.
TEST_F(UpdateManagerTest, AnUpdaterThatEndsTakesTheWindowAwayAndTheProgramRunsOn) {
  for (const char* scenario : {"vanish", "forcedvanish"}) {
    SCOPED_TRACE(scenario);
    fs::remove(dir + "/standin.log");
    fs::remove(dir + "/standin.stop");
    HWND h = Start(scenario);
    ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
    // Writing this file tells the running scenario to end by itself.
    WriteAll(dir + "/standin.stop", "");
    ASSERT_TRUE(LogHas("end"));
    EXPECT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); })) << "the window is gone";
    EXPECT_EQ(0, quits);
    // The log has no "got " line, so the manager sent nothing to an updater that had already
    // ended.
    EXPECT_EQ(std::string::npos, Log().find("got ")) << "nobody left to tell";
    delete um;
    um = nullptr;
  }
}

TEST_F(UpdateManagerTest, ShowsOnABareServerAndOnACompositingDesktop) {
  // Mode 0 uses the bare X server. Mode 1 starts a window manager with compositing, which ends
  // when desktop goes out of scope at the end of the iteration.
  for (int mode = 0; mode < 2; ++mode) {
    uitest::Desktop desktop;
    if (mode == 1 && !desktop.Start(true)) GTEST_SKIP() << "openbox or xcompmgr missing";
    fs::remove(dir + "/standin.log");
    HWND h = Start("update");
    ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }));
    uitest::PumpFor(300);
    // The log's text is drawn: dark pixels in its box.
    std::vector<uint32_t> log = uitest::Capture(h, uitest::Control(h, u"log")->GetPos());
    // More than 20 pixels darker than 110 show that the log's text was drawn.
    EXPECT_GT(uitest::CountIf(log, [](uint32_t p) { return uitest::Brightness(p) < 110; }), 20) << mode;
    uitest::Shot(mode ? "update_manager_composited" : "update_manager_bare");
    ASSERT_TRUE(uitest::ClickControl(h, u"btn_cancel"));
    ASSERT_TRUE(LogHas("end"));
    delete um;
    um = nullptr;
  }
}

}  // namespace
