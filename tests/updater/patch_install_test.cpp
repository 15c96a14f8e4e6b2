// Installing patch containers made by PatchBuilder into a program folder of the test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/temp_dir.h"
#include "test_files.h"
#include "patch_builder.h"
#include "platform/proc/process.h"
#include "platform/text/codepage.h"
#include "updater/app_path.h"
#include "updater/cls_ini_file.h"
#include "updater/fmz_codec.h"
#include "updater/patch_container.h"
#include "updater/patch_install.h"
#include "updater/version_text.h"

namespace {

namespace fs = std::filesystem;

std::string Random(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Every file and folder under `root`, relative, with the contents of files.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    out[rel] = e.is_directory() ? "<folder>" : ReadBytes(e.path().string());
  }
  return out;
}

class RecordingHost : public PatchInstallHost {
 public:
  void SetProgress(float fraction) override { progress.push_back(fraction); }
  void ShowStatus(const std::string& text) override { statuses.push_back(text); }
  void PumpMessages() override {
    ++pumps;
    if (onPump) onPump();
  }
  void ShowMessage(const std::string& text, const std::string& title) override {
    messages.push_back(title + "|" + text);
  }
  void HideWindows() override { ++hidden; }
  void QuitEngine() override { ++quit; }

  std::vector<float> progress;
  std::vector<std::string> statuses, messages;
  int pumps = 0, hidden = 0, quit = 0;
  std::function<void()> onPump;
};

class PatchInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAppPath(app_.Path());
    fs::create_directory(app_.File("patch"));
  }
  InstallResult Install(const PatchBuilder& patch, size_t cut = 0, PatchInstallOptions options = {}) {
    std::string path = app_.File("patch/p1.zvp");
    EXPECT_TRUE(patch.WriteTo(path, cut));
    return Init_f(path, host_, options);
  }
  std::string Log() const {
    return codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(ReadBytes(app_.File("debug.log"))));
  }
  // What the program folder holds, less the log and the patch itself.
  std::map<std::string, std::string> Folder() const {
    auto s = Snapshot(app_.Path());
    s.erase("debug.log");
    s.erase("patch/p1.zvp");
    return s;
  }
  std::string Version() const { return Cls_IniFile(app_.File("ver.ini")).GetIniKey("ver", "ver"); }

  TempDir app_;
  RecordingHost host_;
};

TEST_F(PatchInstall, InstallsEveryFileByteExactAndWritesTheNewVersion) {
  WriteBytes(app_.File("ver.ini"), "[ver]\r\nver=1.0.0.3\r\n");
  WriteBytes(app_.File("keep.txt"), "not in the patch");
  WriteBytes(app_.File("b.bin"), "old b");
  fs::permissions(app_.File("b.bin"), fs::perms::owner_read | fs::perms::owner_write);
  WriteBytes(app_.File("b.bin.old"), "stale backup");
  fs::create_directory(app_.File("log"));
  for (const char* name : {"log/a.log", "log/b.LOG", "log/c.txt", "log/.keep.log"}) WriteBytes(app_.File(name), name);

  std::string b = Random(2048, 1), mib = Random(1048576, 2), mibPlus = Random(1048577, 3);
  std::string dll = std::string(30000, '\0') + Random(20000, 4) + std::string(30000, 'x');
  PatchBuilder patch;
  patch.Version("1.0.0.4")
      .Folder("sub")
      .Folder("sub\\deep")
      .File("empty.txt", "")
      .File("b.bin", b)
      .File("mib.bin", mib)
      .File("mib_plus.bin", mibPlus)
      .File("sub\\deep\\中文.txt", "文本")
      .PackedFile("sub\\lib.dll", dll)
      .Kill("log\\*.log")
      .Kill("nomatch*.dat")
      .RegGame("sub\\lib.dll");
  ASSERT_EQ(Install(patch), InstallResult::Installed) << Log();

  std::map<std::string, std::string> expected = {
      {"ver.ini", "[ver]\r\nver=1.0.0.4\r\n"},
      {"keep.txt", "not in the patch"},
      {"empty.txt", ""},
      {"b.bin", b},
      {"mib.bin", mib},
      {"mib_plus.bin", mibPlus},
      {"sub", "<folder>"},
      {"sub/deep", "<folder>"},
      {"sub/deep/中文.txt", "文本"},
      {"sub/lib.dll", dll},
      {"log", "<folder>"},
      {"log/c.txt", "log/c.txt"},
      {"log/.keep.log", "log/.keep.log"},  // a hidden file goes only by a pattern naming it
      {"patch", "<folder>"},
  };
  EXPECT_TRUE(Folder() == expected);  // no ".tmp", ".old", ".xxx" or "tmpb.ini" is left
  for (const auto& [name, bytes] : Folder())
    EXPECT_TRUE(expected.count(name) && expected[name] == bytes) << name;
  EXPECT_EQ(Version(), "1.0.0.4");
  // A replaced file keeps its permissions.
  EXPECT_EQ(fs::status(app_.File("b.bin")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // Progress: per file, and per 1 MiB chunk of the file of 1048577 bytes (the 4th of 6).
  ASSERT_FALSE(host_.progress.empty());
  EXPECT_TRUE(std::is_sorted(host_.progress.begin(), host_.progress.end()));
  EXPECT_EQ(host_.progress.back(), 1.0f);
  for (float f : {3.0f / 6 + (1.0f / 3) / 6, 3.0f / 6 + (2.0f / 3) / 6, 4.0f / 6}) {
    EXPECT_TRUE(std::any_of(host_.progress.begin(), host_.progress.end(),
                            [f](float p) { return std::abs(p - f) < 1e-6; }))
        << f;
  }
  EXPECT_EQ(host_.statuses.front(), "正在释放文件：empty.txt");
  std::string log = Log();
  EXPECT_NE(log.find("释放文件数：6"), std::string::npos);
  EXPECT_NE(log.find("正在释放文件：sub/lib.dll.xxx"), std::string::npos);
  EXPECT_NE(log.find("Kill_file 错误号"), std::string::npos);  // the pattern that matched nothing
  EXPECT_NE(log.find("reg_dll"), std::string::npos);
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_EQ(host_.quit, 0);
}

TEST_F(PatchInstall, AVerIniEntryStaysInItsTmpFile) {
  WriteBytes(app_.File("ver.ini"), "[ver]\r\nver=1.0.0.3\r\n");
  PatchBuilder patch;
  patch.Version("1.0.0.5").File("ver.ini", "[ver]\r\nver=9.9.9.9\r\n").File("Thumbs.db", "thumbs");
  ASSERT_EQ(Install(patch), InstallResult::Installed) << Log();
  EXPECT_EQ(Version(), "1.0.0.5");
  EXPECT_EQ(ReadBytes(app_.File("ver.ini.tmp")), "[ver]\r\nver=9.9.9.9\r\n");
  EXPECT_EQ(ReadBytes(app_.File("Thumbs.db.tmp")), "thumbs");
  EXPECT_FALSE(fs::exists(app_.File("Thumbs.db")));
}

// "ver.ini" gets a valid version in its plain spelling, which the next check looks up; any other
// text as it is. One that an earlier installation wrote as spelt is read plain.
TEST_F(PatchInstall, TheVersionIsWrittenAndReadInItsPlainSpelling) {
  const struct {
    const char* patch;
    const char* written;
  } rows[] = {{"01.000.0.004", "1.0.0.4"}, {"+1.0.0.4", "1.0.0.4"}, {" 1. 0 .0. 4", "1.0.0.4"},
              {"1.0.0.300e-2", "1.0.0.3"}, {"1.0.0.4-beta", "1.0.0.4-beta"}};
  for (const auto& row : rows) {
    PatchBuilder patch;
    patch.Version(row.patch).File("a.txt", "a");
    ASSERT_EQ(Install(patch), InstallResult::Installed) << row.patch << Log();
    EXPECT_EQ(Version(), row.written) << row.patch;
  }
  WriteBytes(app_.File("ver.ini"), "[ver]\r\nver=01.000.0.004\r\n");
  EXPECT_EQ(ReadLocalVersion(), "1.0.0.4");
}

TEST_F(PatchInstall, AFailedUnpackRollsEverythingBack) {
  WriteBytes(app_.File("ver.ini"), "[ver]\r\nver=1.0.0.3\r\n");
  WriteBytes(app_.File("a.txt"), "old a");
  auto before = Folder();
  std::string truncated;
  FmzPackBytes(Random(5000, 9), truncated);
  truncated.resize(truncated.size() - 10);
  const struct {
    const char* what;
    std::string packed;
  } kBroken[] = {
      {"not packed", "plain bytes, not FMZ"},
      {"truncated", truncated},
  };
  for (const auto& c : kBroken) {
    PatchBuilder patch;
    patch.Version("1.0.0.4").Folder("new").File("a.txt", "new a").File("new/n.txt", "n").File("z.dll.xxx", c.packed);
    EXPECT_EQ(Install(patch), InstallResult::Failed) << c.what;
    EXPECT_TRUE(Folder() == before) << c.what;  // no new file, folder, ".tmp" or "tmpb.ini"
    EXPECT_EQ(Version(), "1.0.0.3") << c.what;
  }
}

TEST_F(PatchInstall, AFailedSwapPutsTheOldFilesBack) {
  WriteBytes(app_.File("a.txt"), "old a");
  fs::create_directories(app_.File("busy/inside"));  // a folder where the patch has a file
  auto before = Folder();
  PatchBuilder patch;
  patch.Version("1.0.0.4").File("a.txt", "new a").File("c.txt", "new c").File("busy", "file");
  PatchInstallOptions options;
  std::vector<std::string> steps;
  options.beforeStep = [&](const std::string& step) { steps.push_back(step); };
  EXPECT_EQ(Install(patch, 0, options), InstallResult::Failed);
  // a.txt and c.txt were swapped in before the folder stopped the swap.
  for (const char* step : {"swap a.txt", "swap c.txt"})
    EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
  EXPECT_TRUE(Folder() == before);
  EXPECT_FALSE(fs::exists(app_.File("ver.ini")));
}

TEST_F(PatchInstall, RefusedContainersWriteNothing) {
  WriteBytes(app_.File("ver.ini"), "[ver]\r\nver=1.0.0.3\r\n");
  auto before = Folder();
  PatchBuilder outside, system, negative, shortened, missing, words, cut, endless;
  outside.Version("1.0.0.4").File("a.txt", "a").File("..\\escape.txt", "x");
  system.Version("1.0.0.4").File("a.txt", "a").RegSys("kernel32.dll");
  negative.Version("1.0.0.4").File("a.txt", "a").FileLength(1, "-5");
  shortened.Version("1.0.0.4").File("a.txt", "a").File("b.txt", std::string(3000, 'b'));
  missing.Version("1.0.0.4").File("a.txt", "a").File("b.txt", "b").FileLength(2, "");
  words.Version("1.0.0.4").File("a.txt", "a").FileLength(1, "one");
  cut.Version("1.0.0.4").File("a.txt", "a").Kill("old.dat").ZeroByteBefore("[kill]");
  endless.Version("1.0.0.4").File("a.txt", "a").ExtraIni(";" + std::string(kPatchIniSize, 'x'));
  const struct {
    const char* what;
    const PatchBuilder& patch;
    size_t cut;
  } kRefused[] = {
      {"a name outside the folder", outside, 0},
      {"system files", system, 0},
      {"a negative length", negative, 0},
      {"a container that ends inside a file", shortened, 1024 + 1},
      {"a container without its INI part", shortened, 409600 - 300000},
      {"a missing length", missing, 0},
      {"a length that is not a number", words, 0},
      {"an INI part cut by a zero byte (its delete list unread)", cut, 0},
      {"an INI part without an end", endless, 0},
  };
  for (const auto& c : kRefused) {
    EXPECT_EQ(Install(c.patch, c.cut), InstallResult::Refused) << c.what;
    EXPECT_TRUE(Folder() == before) << c.what;
    EXPECT_FALSE(fs::exists(app_.Path() + "/../escape.txt"));
  }
  EXPECT_NE(Log().find("Init_f"), std::string::npos);
}

// Runs a copy of `sleep` as the main program of the folder.
ProcessPtr StartMainProgram(const std::string& path) {
  fs::copy_file("/bin/sleep", path);
  fs::permissions(path, fs::perms::owner_all);
  SpawnOptions options;
  options.argv = {path, "600"};
  return Spawn(options);
}

TEST_F(PatchInstall, WaitsForTheMainProgramAndGivesUpWhileItRuns) {
  ProcessPtr main = StartMainProgram(app_.File("Zorvane"));
  ASSERT_TRUE(main);
  auto before = Folder();
  PatchBuilder patch;
  patch.Version("1.0.0.4").File("a.txt", "a");
  PatchInstallOptions options;
  options.mainProgramChecks = 3;
  EXPECT_EQ(Install(patch, 0, options), InstallResult::MainProgramRunning);
  EXPECT_EQ(host_.pumps, 2);
  EXPECT_EQ(host_.messages, std::vector<std::string>{"请关闭程序再升级|程序正在运行,请退出游戏再释放更新包！"});
  EXPECT_TRUE(Folder() == before);

  // The main program ends during the wait: the installation goes on.
  host_.onPump = [&] {
    main->Terminate();
    main->Wait(10000);
  };
  options.mainProgramChecks = 51;
  EXPECT_EQ(Install(patch, 0, options), InstallResult::Installed) << Log();
  EXPECT_EQ(ReadBytes(app_.File("a.txt")), "a");
}

TEST_F(PatchInstall, ASelfUpdateStartsTheNewUpdaterAndQuitsTheEngine) {
  std::string marker = app_.File("restarted");
  PatchBuilder patch;
  patch.Version("1.0.0.4").File("zorvane_update", "#!/bin/sh\necho \"$@\" > \"" + marker + "\"\n");
  ASSERT_EQ(Install(patch), InstallResult::SelfUpdated) << Log();
  EXPECT_EQ(host_.hidden, 1);
  EXPECT_EQ(host_.quit, 1);
  EXPECT_EQ(Version(), "1.0.0.4");
  std::string args;
  for (int i = 0; i < 1000 && args.empty(); ++i) {  // the new updater runs on its own
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    args = ReadBytes(marker);
  }
  EXPECT_EQ(args, "reshell\n");
  EXPECT_NE(Log().find("〔zorvane_update〕unpack finished shell zorvane_update"), std::string::npos);
}

TEST_F(PatchInstall, AKillPatternNeverTakesTheProgramsTheSettingsOrWhatThePatchInstalls) {
  const char* kept[] = {"Zorvane", "zorvane_update", "zorvane_update.bin", "libCorbix.so", "libCorbix_bin.so"};
  for (const char* name : kept) WriteBytes(app_.File(name), std::string("old ") + name);
  WriteBytes(app_.File("ver.ini"), "[ver]\r\nver=1.0.0.3\r\n");
  fs::create_directory(app_.File("ini"));
  WriteBytes(app_.File("ini/co.ini"), "[co]\r\ncoid=1001\r\n");
  WriteBytes(app_.File("other.txt"), "other");
  WriteBytes(app_.File("old.dat"), "old");
  fs::create_directory(app_.File("skins"));
  fs::create_directory_symlink("skins", app_.File("skin"));  // a folder by a link is a folder
  PatchBuilder patch;
  patch.Version("1.0.0.4").File("new.txt", "new").File("libCorbix.so", "new library").Kill("*").Kill("ini/*");
  ASSERT_EQ(Install(patch), InstallResult::Installed) << Log();

  for (const char* name : {"Zorvane", "zorvane_update", "zorvane_update.bin", "libCorbix_bin.so"})
    EXPECT_EQ(ReadBytes(app_.File(name)), std::string("old ") + name) << name;
  EXPECT_EQ(ReadBytes(app_.File("libCorbix.so")), "new library");
  EXPECT_EQ(ReadBytes(app_.File("new.txt")), "new");
  EXPECT_TRUE(fs::exists(app_.File("ini/co.ini")));
  EXPECT_EQ(Version(), "1.0.0.4");
  EXPECT_TRUE(fs::is_symlink(app_.File("skin")));
  EXPECT_FALSE(fs::exists(app_.File("other.txt")));
  EXPECT_FALSE(fs::exists(app_.File("old.dat")));
  EXPECT_FALSE(fs::exists(app_.File("install.journal")));
  // "*" took the log too; what came after it tells of the skipped pattern.
  EXPECT_NE(Log().find("Kill_file 跳过 ini/*"), std::string::npos) << Log();
}

// Marks a file so that even this user cannot delete it (the immutable flag for root, a folder
// without write access for others) and takes the mark off again at the end.
class Undeletable {
 public:
  explicit Undeletable(const std::string& file) : file_(file), folder_(fs::path(file).parent_path().string()) {
    if (geteuid() == 0) {
      int fd = open(file.c_str(), O_RDONLY);
      int flags = 0;
      immutable_ = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
      if (fd >= 0) close(fd);
    } else {
      readOnly_ = chmod(folder_.c_str(), 0555) == 0;
    }
  }
  ~Undeletable() {
    if (immutable_) {
      int fd = open(file_.c_str(), O_RDONLY);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) close(fd);
    }
    if (readOnly_) chmod(folder_.c_str(), 0755);
  }
  bool Ok() const { return immutable_ || readOnly_; }
  // The file itself is marked: it can be neither renamed nor replaced.
  bool Immutable() const { return immutable_; }

 private:
  std::string file_, folder_;
  bool immutable_ = false, readOnly_ = false;
};

TEST_F(PatchInstall, AFileThatCannotBeDeletedDoesNotUndoTheInstallation) {
  WriteBytes(app_.File("ver.ini"), "[ver]\r\nver=1.0.0.3\r\n");
  WriteBytes(app_.File("a.txt"), "old a");
  fs::create_directory(app_.File("locked"));
  WriteBytes(app_.File("locked/stuck.dat"), "stuck");
  WriteBytes(app_.File("gone.dat"), "gone");
  Undeletable mark(app_.File("locked/stuck.dat"));
  if (!mark.Ok()) GTEST_SKIP() << "no way to make a file undeletable here";
  PatchBuilder patch;
  patch.Version("1.0.0.4").File("a.txt", "new a").Kill("locked/stuck.dat").Kill("gone.dat");
  EXPECT_EQ(Install(patch), InstallResult::Installed) << Log();
  EXPECT_EQ(Version(), "1.0.0.4");
  EXPECT_EQ(ReadBytes(app_.File("a.txt")), "new a");
  EXPECT_TRUE(fs::exists(app_.File("locked/stuck.dat")));
  EXPECT_FALSE(fs::exists(app_.File("gone.dat")));
  EXPECT_NE(Log().find("Kill_file 错误号"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(app_.File("a.txt.old")));
  EXPECT_FALSE(fs::exists(app_.File("install.journal")));
}

TEST_F(PatchInstall, AFileThatCannotBeReplacedPutsTheFilesSwappedBeforeItBack) {
  WriteBytes(app_.File("ver.ini"), "[ver]\r\nver=1.0.0.3\r\n");
  WriteBytes(app_.File("a.txt"), "old a");
  WriteBytes(app_.File("b.txt"), "old b");
  Undeletable mark(app_.File("b.txt"));
  if (!mark.Immutable()) GTEST_SKIP() << "no way to make a file irreplaceable here";
  auto before = Folder();
  PatchBuilder patch;
  patch.Version("1.0.0.4").Folder("new").File("a.txt", "new a").File("new/n.txt", "n").File("b.txt", "new b");
  EXPECT_EQ(Install(patch), InstallResult::Failed) << Log();
  EXPECT_TRUE(Folder() == before);  // a.txt back, no new folder, no ".tmp", ".old" or journal
  EXPECT_EQ(Version(), "1.0.0.3");
}

// "ver.ini" that cannot be written leaves the journal; the later recoveries write only "ver.ini":
// a file that has come to match the delete list meanwhile stays.
TEST_F(PatchInstall, AJournalLeftForTheVersionRunsTheDeleteListOnce) {
  fs::create_directory(app_.File("ver.ini"));  // a folder in its place: never writable
  WriteBytes(app_.File("a.dat"), "goes with the patch");
  PatchBuilder patch;
  patch.Version("1.0.0.4").File("a.txt", "new a").Kill("*.dat");
  EXPECT_EQ(Install(patch), InstallResult::Failed) << Log();
  EXPECT_EQ(ReadBytes(app_.File("a.txt")), "new a");
  EXPECT_FALSE(fs::exists(app_.File("a.dat")));
  ASSERT_TRUE(fs::exists(app_.File("install.journal")));

  WriteBytes(app_.File("b.dat"), "came later");
  EXPECT_EQ(RecoverInterruptedInstall(), InstallRecovery::Failed);
  fs::remove(app_.File("ver.ini"));
  EXPECT_EQ(RecoverInterruptedInstall(), InstallRecovery::Finished);
  EXPECT_EQ(Version(), "1.0.0.4");
  EXPECT_EQ(ReadBytes(app_.File("b.dat")), "came later");
  EXPECT_FALSE(fs::exists(app_.File("install.journal")));
}

// A folder of the program that is a symbolic link to a place outside it.
TEST(PatchInstallLinks, WritesThatALinkWouldCarryOutsideRefuseThePatchBeforeAnything) {
  TempDir root;
  const std::string app = root.File("prog"), outside = root.File("outside");
  fs::create_directories(app + "/patch");
  fs::create_directories(app + "/inner");
  fs::create_directories(outside);
  WriteBytes(outside + "/sentinel.txt", "keep");
  fs::create_directory_symlink("../outside", app + "/plug");
  fs::create_directory_symlink("inner", app + "/alias");  // stays inside the program folder
  WriteBytes(app + "/ver.ini", "[ver]\r\nver=1.0.0.3\r\n");
  WriteBytes(app + "/a.txt", "old a");
  SetAppPath(app);
  auto snapshot = [&] {
    auto s = Snapshot(root.Path());
    s.erase("prog/debug.log");
    s.erase("prog/patch/p1.zvp");
    return s;
  };
  const auto before = snapshot();

  PatchBuilder folder, file, kill, pattern;
  folder.Version("1.0.0.4").File("a.txt", "new a").Folder("plug/newdir");
  file.Version("1.0.0.4").File("a.txt", "new a").File("plug/evil.txt", "evil");
  kill.Version("1.0.0.4").File("a.txt", "new a").Kill("plug/sentinel.txt");
  pattern.Version("1.0.0.4").File("a.txt", "new a").Kill("plug/*");
  const struct {
    const char* what;
    const PatchBuilder& patch;
  } kRefused[] = {{"a folder", folder}, {"a file", file}, {"a deletion", kill}, {"a pattern", pattern}};
  for (const auto& c : kRefused) {
    RecordingHost host;
    ASSERT_TRUE(c.patch.WriteTo(app + "/patch/p1.zvp"));
    EXPECT_EQ(Init_f(app + "/patch/p1.zvp", host), InstallResult::Refused) << c.what;
    EXPECT_TRUE(snapshot() == before) << c.what;
    EXPECT_EQ(ReadBytes(outside + "/sentinel.txt"), "keep") << c.what;
  }
  EXPECT_NE(codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(ReadBytes(app + "/debug.log")))
                .find("[folder] plug/newdir leads outside the program folder"),
            std::string::npos);

  // A link that leads to a folder of the program carries the patch's files there.
  PatchBuilder inside;
  inside.Version("1.0.0.4").File("alias/b.txt", "b").Kill("alias/c.txt");
  WriteBytes(app + "/inner/c.txt", "c");
  RecordingHost host;
  ASSERT_TRUE(inside.WriteTo(app + "/patch/p1.zvp"));
  EXPECT_EQ(Init_f(app + "/patch/p1.zvp", host), InstallResult::Installed);
  EXPECT_EQ(ReadBytes(app + "/inner/b.txt"), "b");
  EXPECT_FALSE(fs::exists(app + "/inner/c.txt"));
  EXPECT_EQ(ReadBytes(outside + "/sentinel.txt"), "keep");
}

}  // namespace
