// The update window with the real updater and the update server peer on loopback: this test is
// the main program (its program folder holds the updater, the MD5 library and, as "Zorvane", a
// stand-in that notes its restart).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "foundation/app_context.h"
#include "platform/text/codepage.h"
#include "shell/update_manager.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/updater/update_site.h"

namespace fs = std::filesystem;

namespace {

// The update window, noting the progress it is told; it can be closed by the user just as the
// patch is reported ready (the close handled first).
class WatchedManager : public UpdateManager {
 public:
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
    if (uMsg == WM_USER + 3) progress.push_back(static_cast<int>(wParam));
    if (uMsg == WM_USER + 2 && closeWhenReady) {  // BE_UPDATE_FINISH
      closeWhenReady = false;
      BOOL handled = FALSE;
      UpdateManager::HandleCustomMessage(WM_CLOSE, 0, 0, handled);
      Close(1);
    }
    return UpdateManager::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  }
  std::vector<int> progress;
  bool closeWhenReady = false;
};

class UpdateAcceptance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uitest::HaveDisplay()) GTEST_SKIP() << "needs an X display (the tests run under xvfb-run)";
    uitest::UseTestSkin();
    savedAppDir_ = g_AppDir;
    GetAppContext()->hUpdaterWnd = 0;
  }
  void TearDown() override {
    delete um;
    um = nullptr;
    if (!site_.prog.empty()) WaitForText("debug.log", "updater ends");
    g_AppDir = savedAppDir_;
    GetAppContext()->hUpdaterWnd = 0;
  }
  HWND Start(const zvtest::SiteOptions& s) {
    std::string reason;
    if (!site_.Start(s, &reason)) {
      ADD_FAILURE() << reason;
      return 0;
    }
    g_AppDir = CDuiString(codepage::Utf8ToUtf16(site_.prog + "/"));
    um = new WatchedManager();
    um->onQuitProgram = [this] { ++quits; };
    HWND h = um->CreateHidden();
    EXPECT_TRUE(um->UpdaterStarted());
    return h;
  }
  // Pumps this program's loop until the file of the program folder holds the text (hang guard).
  bool WaitForText(const std::string& file, const std::string& text) {
    return uitest::PumpUntil([&] { return ReadBytes(site_.prog + "/" + file).find(text) != std::string::npos; },
                             120000);
  }
  // True once no working copy of the updater runs from the program folder.
  bool UpdaterGone() {
    return uitest::PumpUntil([&] {
      for (const ProcessEntry& p : ListProcesses())
        if (ProcessExecutablePath(p.pid).rfind(site_.prog + "/zorvane_update", 0) == 0) return false;
      return true;
    }, 60000);
  }
  std::string Debug() { return site_.DebugLog(); }
  std::u16string LogText() { return uitest::Control(um->GetHWND(), u"log")->GetText().str(); }

  zvtest::UpdateSite site_;
  WatchedManager* um = nullptr;
  int quits = 0;
  CDuiString savedAppDir_;
};

TEST_F(UpdateAcceptance, NoUpdateLeavesTheWindowHiddenAndTheUpdaterGone) {
  zvtest::SiteOptions s;
  s.localVersion = "1.0.0.4";
  HWND h = Start(s);
  ASSERT_TRUE(h);
  ASSERT_TRUE(WaitForText("debug.log", "updater ends")) << Debug();
  ASSERT_TRUE(UpdaterGone());
  uitest::PumpFor(200);
  EXPECT_FALSE(ui::IsWindowVisible(h));
  EXPECT_EQ(0, quits);
  EXPECT_NE(0, um->UpdaterWindow()) << "the updater reported to this window";
  EXPECT_EQ(std::string::npos, site_.Record().find("/patches/"));
}

TEST_F(UpdateAcceptance, ConfirmDownloadsWithTheBarMovingInstallsAndRestartsTheNewVersion) {
  zvtest::SiteOptions s;
  s.folder = "用户 桌面/Zorvane 客户端";  // a program folder named as users name theirs
  // The patch comes in two parts (the first connection is cut), so the bar stops half-way.
  s.serverArgs = {"--cut", "/patches/p1.zvp=150000"};
  HWND h = Start(s);
  ASSERT_TRUE(h);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }, 120000)) << Debug();
  EXPECT_EQ(u"修正\n新功能\n\n", LogText()) << codepage::Utf16ToUtf8(LogText());
  uitest::Shot("update_acceptance_offer");
  uitest::PumpFor(100);
  ASSERT_TRUE(uitest::ClickControl(h, u"btn_ok"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return quits == 1; }, 120000)) << Debug();
  // This program quits here; the updater installs and starts the program again.
  ASSERT_TRUE(WaitForText("standin.log", "42quorn")) << Debug();
  EXPECT_TRUE(site_.Installed());
  ASSERT_FALSE(um->progress.empty());
  EXPECT_EQ(100, um->progress.back());
  bool between = false;
  for (int p : um->progress) between = between || (p > 0 && p < 100);
  EXPECT_TRUE(between) << "the bar moved through the download";
  for (size_t i = 1; i < um->progress.size(); ++i) EXPECT_LE(um->progress[i - 1], um->progress[i]);
  ASSERT_TRUE(UpdaterGone());
}

TEST_F(UpdateAcceptance, CancelQuitsTheUpdater) {
  HWND h = Start(zvtest::SiteOptions());
  ASSERT_TRUE(h);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }, 120000)) << Debug();
  uitest::PumpFor(100);
  ASSERT_TRUE(uitest::ClickControl(h, u"btn_cancel"));
  ASSERT_TRUE(WaitForText("debug.log", "updater ends")) << Debug();
  ASSERT_TRUE(UpdaterGone());
  EXPECT_EQ(0, quits);
  EXPECT_FALSE(site_.Installed());
  EXPECT_EQ(std::string::npos, site_.Record().find("/patches/"));
  EXPECT_EQ(std::string::npos, site_.StandinLog().find("42quorn")) << "this program was never asked to quit";
}

// The window closed after the go-ahead, during the download or as the patch is reported ready:
// the updater stops and ends, the program goes on with its version whole, and the next start asks
// again and offers the update, with what was downloaded kept.
class ClosedAfterTheGoAhead : public UpdateAcceptance, public ::testing::WithParamInterface<bool> {};

TEST_P(ClosedAfterTheGoAhead, StopsTheUpdateForThisRunAndTheNextStartOffersItAgain) {
  bool duringDownload = GetParam();
  zvtest::SiteOptions s;
  if (duringDownload) s.serverArgs = zvtest::SlowPatchDownload();
  HWND h = Start(s);
  ASSERT_TRUE(h);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }, 120000)) << Debug();
  um->closeWhenReady = !duringDownload;
  uitest::PumpFor(100);
  ASSERT_TRUE(uitest::ClickControl(h, u"btn_ok"));
  if (duringDownload) {
    ASSERT_TRUE(uitest::PumpUntil([&] { return !um->progress.empty() && um->progress.back() > 0; }, 120000)) << Debug();
    ASSERT_TRUE(uitest::ClickControl(h, u"btn_close"));
  }
  ASSERT_TRUE(WaitForText("debug.log", "updater ends")) << Debug();
  for (const ProcessPtr& p : site_.Updaters()) EXPECT_EQ(WaitResult::Signaled, p->Wait(40000));
  EXPECT_TRUE(uitest::PumpUntil([&] { return !ui::IsNativeWindow(h); }));
  EXPECT_EQ(0, quits);
  EXPECT_TRUE(site_.Untouched());
  EXPECT_EQ(std::string::npos, site_.StandinLog().find("42quorn"));
  EXPECT_TRUE(fs::exists(site_.prog + "/patch/p1.zvp")) << "kept for the next run";
  // The next start asks again and offers the update. It asks over both ways at once (the version
  // query and "newinfo.xml"), and the first answer is the one it shows.
  auto asks = [this] {
    const std::string record = site_.Record();
    return zvtest::Count(record, "\"kind\":\"binary\"") + zvtest::Count(record, "newinfo.xml");
  };
  size_t asked = asks();
  delete um;
  um = new WatchedManager();
  um->onQuitProgram = [this] { ++quits; };
  h = um->CreateHidden();
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }, 120000)) << Debug();
  EXPECT_GT(asks(), asked);
  ASSERT_TRUE(uitest::ClickControl(h, u"btn_cancel"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return zvtest::Count(Debug(), "updater ends") == 2; }, 120000)) << Debug();
}

INSTANTIATE_TEST_SUITE_P(Window, ClosedAfterTheGoAhead, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DuringTheDownload" : "AsThePatchIsReady");
                         });

TEST_F(UpdateAcceptance, AForcedUpdateShowsItsTextsAndInstallsThroughTheSamePath) {
  zvtest::SiteOptions s;
  s.lowest = "1.0.0.5";
  s.serverArgs = {"--binary", "close"};  // the lowest version comes only with newinfo.xml
  HWND h = Start(s);
  ASSERT_TRUE(h);
  ASSERT_TRUE(uitest::PumpUntil([&] { return ui::IsWindowVisible(h); }, 120000)) << Debug();
  EXPECT_EQ(kUpdateKindForced, um->Kind());
  EXPECT_EQ(u"修正\n新功能\n\n", LogText());
  ASSERT_TRUE(uitest::PumpUntil([&] { return quits == 1; }, 120000)) << Debug();
  ASSERT_TRUE(WaitForText("standin.log", "42quorn")) << Debug();
  EXPECT_TRUE(site_.Installed());
  ASSERT_TRUE(UpdaterGone());
}

}  // namespace
