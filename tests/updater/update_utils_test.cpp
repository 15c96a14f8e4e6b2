// The updater's small services: its log, byte counts, file tests, deletion with retries, file
// lengths and the opening of addresses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../foundation/temp_dir.h"
#include "test_files.h"
#include "platform/proc/process.h"
#include "platform/text/codepage.h"
#include "platform/win/messages.h"
#include "updater/app_path.h"
#include "updater/debug_log.h"
#include "updater/update_utils.h"

namespace {

// FileSize2Str keeps whole bytes below 1024 and otherwise shows two decimals in the largest unit
// the value reaches; 1048575 bytes is 1023.999 KB, which rounds to 1024.00KB but stays in KB
// because it is below 1048576.
TEST(UpdateUtils, FileSize2StrPicksTheUnit) {
  const struct {
    double bytes;
    const char* text;
  } kCases[] = {
      {0, "0B"},
      {1023, "1023B"},
      {1024, "1.00KB"},
      {1536, "1.50KB"},
      {1048575, "1024.00KB"},
      {1048576, "1.00MB"},
      {1073741823, "1024.00MB"},
      {1073741824, "1.00GB"},
      {1099511627776.0, "1.00TB"},
      {5.5 * 1099511627776.0, "5.50TB"},
  };
  // Streaming c.bytes names the failing case in the message.
  for (const auto& c : kCases) EXPECT_EQ(FileSize2Str(c.bytes), c.text) << c.bytes;
}

TEST(UpdateUtils, DebugLogAppendsCp936LinesWithTimeAndProcessId) {
  TempDir dir;
  // The log goes to debug.log under the path set here, so SetAppPath must come before any
  // WriteDebugLog.
  SetAppPath(dir.Path());
  WriteDebugLog("开始更新");
  WriteDebugLog("second");
  std::string pid = std::to_string(GetCurrentProcessId());
  std::string log = ReadBytes(dir.File("debug.log"));
  // Entries end with CRLF; splitting at the first one leaves line2 holding the second entry with
  // its own CRLF, which the later search expects.
  size_t first = log.find("\r\n");
  ASSERT_NE(first, std::string::npos);
  std::string line1 = log.substr(0, first), line2 = log.substr(first + 2);
  // Each entry opens with the full-width bracket around its time, encoded in code page 936.
  EXPECT_EQ(line1.substr(0, 2), Cp936("【"));
  EXPECT_NE(line1.find(Cp936("】 【" + pid + "】 开始更新")), std::string::npos) << line1;
  EXPECT_NE(line2.find(Cp936("】 【" + pid + "】 second\r\n")), std::string::npos) << line2;
  // The time text: year/month/day hour:minutes:seconds.
  std::string time = codepage::Utf16ToUtf8(codepage::Cp936ToUtf16(line1)).substr(3);
  // The line converted to UTF-8 starts with 【, three bytes that substr(3) drops; the time then
  // runs up to the closing 】.
  time = time.substr(0, time.find("】"));
  // A four-digit year puts the first slash at index 4.
  EXPECT_EQ(time.find('/'), 4u) << time;
  EXPECT_EQ(std::count(time.begin(), time.end(), ':'), 2) << time;
}

// FolderExists takes a parent ending in a slash plus a name, while FileExists takes the full path
// plus a name; case is ignored in both.
TEST(UpdateUtils, FileAndFolderTestsIgnoreLetterCase) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("Patch"));
  WriteBytes(dir.File("Ver.INI"), "x");
  WriteBytes(dir.File(".hidden"), "x");
  std::string parent = dir.Path() + "/";
  EXPECT_TRUE(FolderExists(parent, "patch"));
  EXPECT_TRUE(FolderExists(parent, "PATCH"));
  EXPECT_TRUE(FolderExists(parent, "ver.ini"));  // a file of that name counts as well
  EXPECT_FALSE(FolderExists(parent, "missing"));
  // The file was written as Ver.INI, so this path matches only without regard to case.
  EXPECT_TRUE(FileExists(dir.File("ver.ini"), "ver.ini"));
  EXPECT_TRUE(FileExists(dir.File("VER.ini"), "Ver.Ini"));
  EXPECT_FALSE(FileExists(dir.File("ver.ini"), "other.ini"));
  EXPECT_FALSE(FileExists(dir.File("patch"), "patch"));      // a folder
  EXPECT_FALSE(FileExists(dir.File(".hidden"), ".hidden"));  // a hidden file
  EXPECT_FALSE(FileExists(dir.File("missing"), "missing"));
}

TEST(UpdateUtils, DeleteFileRetryRemovesFilesAndGivesUpOnOnesThatStay) {
  TempDir dir;
  int handled = 0;
  // The window counts WM_USER messages, which shows whether DeleteFileRetry pumped messages while
  // it waited.
  HWND wnd = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) ++handled;
    return 0;
  });
  PostMessage(wnd, WM_USER, 0, 0);
  WriteBytes(dir.File("a.tmp"), "x");
  EXPECT_TRUE(DeleteFileRetry(dir.File("a.tmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("a.tmp")));
  // A file that does not exist counts as deleted.
  EXPECT_TRUE(DeleteFileRetry(dir.File("missing.tmp")));
  // A file that goes at once is not waited for: no wait handled the pending message.
  EXPECT_EQ(handled, 0);

  // A file of a read-only file system stays; window messages are handled between the tries.
  EXPECT_FALSE(DeleteFileRetry("/proc/self/status"));
  // Exactly one: the single posted message, drained during the retries.
  EXPECT_EQ(handled, 1);
  DestroyWindow(wnd);
}

TEST(UpdateUtils, InitFileGivesTheLengthAndCreatesAMissingFile) {
  TempDir dir;
  WriteBytes(dir.File("p.bin"), std::string(5000, 'x'));
  EXPECT_EQ(init_file(dir.File("p.bin")), 5000.0);
  // A missing file is created empty and gives length 0.
  EXPECT_EQ(init_file(dir.File("new.bin")), 0.0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("new.bin")));
  SetAppPath(dir.Path());
  // The parent folder does not exist, so creation fails; the app path set above makes the error
  // land in this folder's debug.log.
  EXPECT_EQ(init_file(dir.File("no/such/folder.bin")), 0.0);
  EXPECT_NE(ReadBytes(dir.File("debug.log")).find(Cp936("init_file 错误号")), std::string::npos);
}

TEST(UpdateUtils, OpenUrlHandsOnlyWebAddressesToTheDesktop) {
  TempDir dir;
  // A stand-in opener on PATH records what it was given.
  std::string opener = dir.File("xdg-open");
  // The script appends its first argument to "opened", one line per call.
  WriteBytes(opener, "#!/bin/sh\necho \"$1\" >> \"" + dir.File("opened") + "\"\n");
  // owner_all includes execute, so the script can be run through PATH.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", dir.Path().c_str(), 1);
  OpenUrl(0, "file:///etc/passwd");
  OpenUrl(0, "/bin/sh");
  OpenUrl(0, "http://127.0.0.1:8080/download/getpatch.php?gameid=1&spid=0&ver=1.0.0.3");
  setenv("PATH", oldPath.c_str(), 1);
  std::string opened;
  // Waits at most 1000 × 10 ms, or 10 s.
  for (int i = 0; i < 1000 && opened.empty(); ++i) {  // the opener runs on its own; wait for it
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    opened = ReadBytes(dir.File("opened"));
  }
  // An exact match proves both the file URL and the bare path were refused.
  EXPECT_EQ(opened, "http://127.0.0.1:8080/download/getpatch.php?gameid=1&spid=0&ver=1.0.0.3\n");
}

}  // namespace
