/*
 * Checks the process-wide log writer. OpenLogFile opens zorvane.log in a folder, WriteLog formats
 * a line, narrows it to code page 936, puts a local-time prefix before it and CRLF after, and
 * CloseLogFile ends it. Lines longer than kMaxLogLineBytes, and outside text quoted past
 * kMaxLogQuoteBytes, are cut and given a mark with their full byte count. With no file open, lines
 * go to stderr with no prefix; the tests force this by setting hLogFile to kInvalidFileHandle. The
 * file and its folder are made private, a link in the file's place is refused, and writers in
 * several processes and threads each get whole lines.
 */
#include "foundation/write_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/app_context.h"
#include "platform/proc/process.h"

namespace {

// A folder name per process so that separate test processes don't share a log; the folder itself
// is not made here.
std::string TempDir(const char* tag) {
  std::string dir = ::testing::TempDir() + "zvlog-" + tag + "-" + std::to_string(GetCurrentProcessId());
  return dir;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The expected prefix for one second in local time, with the same fixed byte pairs WriteLog puts
// around the date and time.
std::string Prefix(time_t when) {
  struct tm t;
  localtime_r(&when, &t);
  char buf[64];
  snprintf(buf, sizeof(buf), "\xA1\xBE%04d:%02d:%02d - %02d:%02d:%02d\xA1\xBF", t.tm_year + 1900, t.tm_mon + 1,
           t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// All fixture tests append to the same per-process log, so each reads the log's size first and
// compares only what it adds.
class WriteLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir("unit");
    ASSERT_TRUE(OpenLogFile(dir_));
  }
  void TearDown() override { CloseLogFile(); }
  std::string Log() { return ReadFile(dir_ + "/zorvane.log"); }
  std::string dir_;
};

TEST_F(WriteLogTest, LinesCarryTheTimePrefixInCodePage936AndEndWithCrLf) {
  std::string log0 = Log();
  time_t before = time(nullptr);
  WriteLog("启动参数个数:%d", 2);
  WriteLog("done\r\n");
  WriteLog("x");
  time_t after = time(nullptr);
  std::string added = Log().substr(log0.size());
  std::string body = "\xC6\xF4\xB6\xAF\xB2\xCE\xCA\xFD\xB8\xF6\xCA\xFD:2\r\n";  // 启动参数个数 in code page 936
  bool matched = false;
  // The three writes may straddle a second boundary, so every second from before to after is tried
  // as the common prefix. A message that already ends in CRLF gets no second CRLF.
  for (time_t t = before; t <= after && !matched; ++t)
    matched = added == Prefix(t) + body + Prefix(t) + "done\r\n" + Prefix(t) + "x\r\n";
  EXPECT_TRUE(matched) << added;
}

// A distinct last byte: finding ...Z followed by CRLF at the end shows the text was written in one
// piece, not cut.
TEST_F(WriteLogTest, LongMessagesAreWrittenWhole) {
  std::string log0 = Log();
  std::string big(5000, 'a');
  big.back() = 'Z';
  WriteLog("%s", big.c_str());
  std::string added = Log().substr(log0.size());
  ASSERT_GE(added.size(), big.size() + 2);
  EXPECT_EQ(added.substr(added.size() - big.size() - 2), big + "\r\n");
}

// What a line of the log holds after its time prefix.
std::string Body(const std::string& added) {
  // Skips past the byte pair that ends the prefix; text without it is returned whole.
  size_t at = added.find("\xA1\xBF");
  return at == std::string::npos ? added : added.substr(at + 2);
}

// The mark put after a cut text, carrying the length in bytes the text had before the cut.
std::string CutMark(size_t fullBytes) { return "…(截断,共" + std::to_string(fullBytes) + "字节)"; }

// Whatever a line's arguments hold, the line takes no more than its bound, cut where a character
// ends (a code page 936 character is two bytes) and marked with the length it had.
TEST_F(WriteLogTest, ALineLongerThanItsBoundIsCutWhereACharacterEnds) {
  const std::string zhong = "\xD6\xD0";  // 中
  std::string wide;
  while (wide.size() < kMaxLogLineBytes + 100) wide += zhong;
  struct Row {
    const char* what;
    std::string text, written;
  } rows[] = {
      {"at the bound", std::string(kMaxLogLineBytes, 'a'), std::string(kMaxLogLineBytes, 'a')},
      {"one byte past it", std::string(kMaxLogLineBytes + 1, 'a'),
       std::string(kMaxLogLineBytes, 'a') + CutMark(kMaxLogLineBytes + 1)},
      {"two megabytes", std::string(2u << 20, 'a'), std::string(kMaxLogLineBytes, 'a') + CutMark(2u << 20)},
      {"a character across the bound", "x" + wide, "x" + wide.substr(0, kMaxLogLineBytes - 2) + CutMark(1 + wide.size())},
  };
  // In the last row, "x" makes each two-byte character start at an odd offset. The expected body
  // keeps 1 + (kMaxLogLineBytes − 2) bytes, dropping the character that crosses the bound rather
  // than half of it. Its mark reports 1 + wide.size().
  for (const Row& row : rows) {
    const size_t before = Log().size();
    WriteLog("%s", row.text.c_str());
    EXPECT_EQ(Body(Log().substr(before)), row.written + "\r\n") << row.what;
  }
}

// A page's text in a line: in code page 936, one line, and a few hundred bytes at most.
TEST(LogQuote, OutsideTextsAreNarrowedKeptOnOneLineAndCut) {
  // Each 中 is three bytes in UTF-8 and two once narrowed. The bound counts input bytes, so x and
  // (kMaxLogQuoteBytes − 1) / 3 whole characters survive; with a bound of 301 that would be x and
  // 100 characters, 201 bytes.
  std::string cjk = "x";
  while (cjk.size() < 400) cjk += u8"中";
  std::string cjk936 = "x";
  while (cjk936.size() < 1 + 2 * ((kMaxLogQuoteBytes - 1) / 3)) cjk936 += "\xD6\xD0";
  struct Row {
    std::string in, out;
  } rows[] = {
      {"http://127.0.0.1:9/a?b=c#d", "http://127.0.0.1:9/a?b=c#d"},
      {u8"中文", "\xD6\xD0\xCE\xC4"},
      {"a\r\n\x1b[2Jb\x7f", "a???[2Jb?"},
      {std::string(kMaxLogQuoteBytes, 'q'), std::string(kMaxLogQuoteBytes, 'q')},
      {std::string(1900000, 'q'), std::string(kMaxLogQuoteBytes, 'q') + CutMark(1900000)},
      {cjk, cjk936 + CutMark(cjk.size())},
  };
  // CR, LF, ESC and DEL each become '?', and the printable bytes after them stay. Text exactly at
  // the bound is kept whole; longer text is cut and marked with its full input length.
  for (const Row& row : rows) EXPECT_EQ(LogQuote(row.in), row.out) << row.in.substr(0, 40);
}

TEST(WriteLogFallback, WithoutALogFileLinesGoToTheDebugOutputWithoutPrefix) {
  CloseLogFile();
  // Closing the file is not enough on its own; hLogFile is set to kInvalidFileHandle to reach the
  // fallback, and set back to 0 afterwards.
  GetAppContext()->hLogFile = kInvalidFileHandle;
  ::testing::internal::CaptureStderr();
  WriteLog("no file %d", 5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "no file 5\r\n");
  GetAppContext()->hLogFile = 0;
}

// Permission bits of the path itself; lstat does not follow a link. Gives 0 when the path doesn't
// exist.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(LogFile, BelongsToTheUserAloneAndIsNeverOpenedThroughALink) {
  std::string base = TempDir("private");
  // The base folder is made 0755, so the 0700 checked later comes from OpenLogFile making the log
  // folder.
  mkdir(base.c_str(), 0755);
  std::string dir = base + "/log";
  ASSERT_TRUE(OpenLogFile(dir));
  WriteLog("secret");
  CloseLogFile();
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(ModeOf(dir + "/zorvane.log"), 0600u);

  // A file an older version made readable by everyone is closed to others.
  chmod((dir + "/zorvane.log").c_str(), 0644);
  // Reopening a file that is already there tightens it from 0644 back to 0600.
  ASSERT_TRUE(OpenLogFile(dir));
  CloseLogFile();
  EXPECT_EQ(ModeOf(dir + "/zorvane.log"), 0600u);

  // A link in the file's place is not followed: nothing reaches its target.
  std::string target = base + "/elsewhere";
  { std::ofstream(target) << "kept"; }
  unlink((dir + "/zorvane.log").c_str());
  ASSERT_EQ(symlink(target.c_str(), (dir + "/zorvane.log").c_str()), 0);
  // OpenLogFile refuses the link. The WriteLog after it goes to stderr, which is captured only to
  // keep it out of the test output.
  EXPECT_FALSE(OpenLogFile(dir));
  ::testing::internal::CaptureStderr();
  WriteLog("secret");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(target), "kept");
  GetAppContext()->hLogFile = 0;
}

TEST(FormatString, GrowsForLongTextsAndStopsOnAFormatterError) {
  std::string out = "old";
  // The 3000-byte result shows FormatString grows to fit, and "old" is replaced rather than
  // appended to.
  FormatString(out, "%s-%d", std::string(3000, 'q').c_str(), 7);
  EXPECT_EQ(out, std::string(3000, 'q') + "-7");
  // A wide character the C locale cannot narrow makes the formatter fail at every size.
  FormatString(out, "%ls", L"\x20AC");
  // On a formatter error the output is emptied; the earlier 3002 bytes are not kept.
  EXPECT_EQ(out, "");
}

// Run as a child: appends many lines from several threads.
TEST(LogWriterChild, Write) {
  // The parent passes the log folder in ZV_LOG_CHILD_DIR; in a normal run it is unset and this
  // test skips.
  const char* dir = getenv("ZV_LOG_CHILD_DIR");
  if (!dir) GTEST_SKIP() << "runs only as a child of ConcurrentWritersLoseNoLine";
  ASSERT_TRUE(OpenLogFile(dir));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Each line names its process, thread and number and ends with 100 + i x's, so the reader
      // can tell from its length whether a line was cut or mixed with another.
      for (int i = 0; i < 200; ++i) WriteLog("pid=%d thread=%d line=%d %s", GetCurrentProcessId(), t, i, std::string(100 + i, 'x').c_str());
    });
  for (auto& th : threads) th.join();
  CloseLogFile();
}

TEST(WriteLogConcurrency, ConcurrentWritersLoseNoLine) {
  std::string dir = TempDir("multi");
  // Removes any log left in this process-id folder by an earlier run, so only the children's lines
  // are counted.
  std::remove((dir + "/zorvane.log").c_str());
  // Set before spawning so that each child inherits it, and unset afterwards so that this
  // process's own run of LogWriterChild.Write still skips.
  setenv("ZV_LOG_CHILD_DIR", dir.c_str(), 1);
  std::vector<ProcessPtr> children;
  for (int i = 0; i < 4; ++i) {
    SpawnOptions opt;
    opt.argv = {GetModulePath(), "--gtest_filter=LogWriterChild.Write"};
    opt.nullStdin = true;
    children.push_back(Spawn(opt));
    ASSERT_TRUE(children.back());
  }
  unsetenv("ZV_LOG_CHILD_DIR");
  std::set<pid_t> pids;
  for (auto& c : children) {
    // The test expects each child to end with WaitResult::Signaled within 60 seconds; the pids are
    // kept to check the lines' pid fields.
    ASSERT_EQ(c->Wait(60000), WaitResult::Signaled);
    pids.insert(c->Pid());
  }
  std::istringstream in(ReadFile(dir + "/zorvane.log"));
  std::map<std::string, int> counts;
  std::string line;
  int lines = 0;
  // getline splits at LF, so each line keeps its CR. "pid=" right after the prefix's closing byte
  // pair marks where the message starts, and +2 steps over that pair.
  while (std::getline(in, line)) {
    ++lines;
    ASSERT_EQ(line.back(), '\r');
    size_t p = line.find("\xA1\xBFpid=");
    ASSERT_NE(p, std::string::npos) << line;
    int pid, thread, n;
    ASSERT_EQ(sscanf(line.c_str() + p + 2, "pid=%d thread=%d line=%d", &pid, &thread, &n), 3);
    EXPECT_TRUE(pids.count(pid));
    // The text after the space that follows line=N must be exactly 100 + N x's and the CR; a
    // shorter or mixed tail means lines were cut or interleaved.
    std::string tail = line.substr(line.find(' ', line.find("line=")) + 1);
    EXPECT_EQ(tail, std::string(100 + n, 'x') + "\r");
  }
  // 4 processes × 4 threads × 200 lines = 3200, with none lost or merged.
  EXPECT_EQ(lines, 4 * 4 * 200);
}

}  // namespace
