// The KivoUtil logs: line layouts, outputs, files, configuration files re-read by the worker,
// the remote output against loopback listeners, and many writers at once.
#include "foundation/kivo/kivo_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kivo/kivo_support.h"
#include "foundation/kivo/machine_id.h"
#include "form_listener.h"
#include "kivo_test_files.h"

namespace {

using namespace KivoUtil;
using Requests = std::vector<FormListener::Request>;

const char kDate[] = "####-##-## ##:##:##";  // a time stamp, as Shape shows it
const char kStamp[] = "_########_######";     // the time in a file name, as Shape shows it

// Written beside and renamed into place, so the worker never reads half a file.
void WriteFile(const std::string& path, const std::string& bytes) {
  { std::ofstream(path + ".tmp", std::ios::binary) << bytes; }
  // The inner block closes the stream before the rename, so every byte is on disk when the file
  // appears under its real name.
  std::filesystem::rename(path + ".tmp", path);
}

// Polls for a change that the worker makes within one period; the limit is for hangs only.
bool Eventually(const std::function<bool()>& done) {
  // 600 polls 100 ms apart give up after about a minute. One last check runs after the final
  // sleep.
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// These are the exact bytes the remote output sends: a keep-alive POST whose Content-Length comes
// from the form-encoded body.
std::string UploadRequest(const std::string& target, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: identity\r\n"
         "Connection: keep-alive\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-type: application/x-www-form-urlencoded\r\nAccept: text/plain\r\n\r\n" + body;
}

// Each test starts the library and owns a fresh folder inside the program's log folder.
class KivoLogTest : public ::testing::Test {
 protected:
  // Two random_device draws make the folder name unique across runs. The folder lies under the
  // program's log folder because configuration files may only place log files there; sub_ is kept
  // apart because those files name the folder relative to the log folder.
  void SetUp() override {
    InitLog();
    logFolder_ = GetModuleDir() + "/log";
    std::random_device rd;
    sub_ = "kivo_test_" + std::to_string(rd()) + std::to_string(rd());
    dir_ = logFolder_ + "/" + sub_;
    std::filesystem::create_directories(dir_);
  }
  // The library is stopped before the folder goes. The error_code form keeps a failed removal from
  // throwing.
  void TearDown() override {
    UninitLog();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // A text log writing to dir_/file only.
  BaseLog* FileLog(const std::string& name, const std::string& file, bool withTime = false, bool overwrite = true) {
    // The return value is ignored: creating an existing name fails, yet the log still gets
    // reconfigured. The second argument enables the log and the third makes it a text log.
    CreateLog(name, true, true);
    SetLogConfig(name, true, LOG_OUT_FILE, withTime, false, false, false, overwrite, dir_, file, "");
    return GetLog(name);
  }

  std::string logFolder_, sub_, dir_;
};

// Creating a log fails before InitLog and for an empty or taken name, whatever kind the duplicate
// asks for. Repeated InitLog and UninitLog calls are accepted, and UninitLog drops every log. A
// new text log starts enabled; a new binary one equals LogConfig() and has no file path.
TEST(KivoLibrary, CreateAndFindLogs) {
  UninitLog();
  EXPECT_FALSE(CreateLog("early", true, true));
  InitLog();
  InitLog();
  EXPECT_FALSE(CreateLog("", true, true));
  EXPECT_TRUE(CreateLog("net", true, true));
  EXPECT_FALSE(CreateLog("net", false, false));
  EXPECT_TRUE(CreateLog("raw", false, false));
  EXPECT_TRUE(HasLog("net"));
  EXPECT_FALSE(HasLog("none"));
  EXPECT_EQ(GetLog("none"), nullptr);
  BaseLog* net = GetLog("net");
  ASSERT_NE(net, nullptr);
  EXPECT_FALSE(net->IsBinary());
  EXPECT_TRUE(GetLog("raw")->IsBinary());
  LogConfig expected;
  expected.Enable = true;
  EXPECT_EQ(net->Config(), expected);
  EXPECT_EQ(GetLog("raw")->Config(), LogConfig());
  EXPECT_EQ(net->LogFilePath(), "");
  // Unknown names are ignored.
  SetLogConfig("none", true, LOG_OUT_FILE, false, false, false, false, true, "", "", "");
  SetLogConfigFile("none", "kivo.ini");
  EXPECT_FALSE(HasLog("none"));
  UninitLog();
  EXPECT_FALSE(HasLog("net"));
  UninitLog();
}

// The layout order is: time, milliseconds, source(function,line), [name] -> text. Milliseconds
// need the time. The source needs a nonzero line and a non-empty file, and only its part after the
// last '/' is shown. The function needs the source and a non-empty name.
TEST_F(KivoLogTest, LineLayouts) {
  struct Row {
    const char* what;
    bool time, milliseconds, source, function;
    const char* srcFile;
    const char* functionName;
    int line;
    std::string shape;  // the line without its end, digits as '#'
  };
  const std::string date = kDate;
  const Row rows[] = {
      {"bare", false, false, false, false, "/src/net/x.cpp", "Fn", 12, "[A] -> x"},
      {"source and function", false, false, true, true, "/src/net/x.cpp", "Fn", 12, "x.cpp(Fn,##) [A] -> x"},
      {"source only", false, false, true, false, "/src/net/x.cpp", "Fn", 12, "x.cpp(##) [A] -> x"},
      {"the function needs the source", false, false, false, true, "/src/net/x.cpp", "Fn", 12, "[A] -> x"},
      {"line 0 shows no source", false, false, true, true, "/src/net/x.cpp", "Fn", 0, "[A] -> x"},
      {"no source file", false, false, true, true, "", "Fn", 12, "[A] -> x"},
      {"no function name", false, false, true, true, "/src/x.cpp", "", 12, "x.cpp(##) [A] -> x"},
      {"a source without folders", false, false, true, false, "x.cpp", nullptr, 3, "x.cpp(#) [A] -> x"},
      {"time", true, false, false, false, "/src/x.cpp", "Fn", 12, date + " [A] -> x"},
      {"time and source", true, false, true, false, "/src/x.cpp", "Fn", 12, date + " x.cpp(##) [A] -> x"},
      {"everything", true, true, true, true, "/src/x.cpp", "Fn", 12, date + ".### x.cpp(Fn,##) [A] -> x"},
      {"milliseconds need the time", false, true, false, false, "/src/x.cpp", "Fn", 12, "[A] -> x"},
  };
  CreateLog("A", true, true);
  int n = 0;
  // Each row writes to a file of its own, so one row's line never mixes with another's.
  for (const Row& r : rows) {
    std::string file = "row" + std::to_string(n++) + ".log";
    SetLogConfig("A", true, LOG_OUT_FILE, r.time, r.milliseconds, r.source, r.function, true, dir_, file, "");
    GetLog("A")->WriteA(r.srcFile, r.functionName, r.line, "%s", "x");
    std::string got = ReadFile(dir_ + "/" + file);
    EXPECT_EQ(Shape(got), r.shape + "\r\n") << r.what;
  }
  // Shape hides digits, so the bare row is also checked byte for byte.
  EXPECT_EQ(ReadFile(dir_ + "/row0.log"), "[A] -> x\r\n");
}

TEST_F(KivoLogTest, LongLinesAndWideTexts) {
  BaseLog* log = FileLog("W", "w.log");
  std::string big(10000, 'y');
  // A 10000-character line is not cut. Wide writes turn into code page bytes in the file.
  log->WriteA(nullptr, nullptr, 0, "%s", big.c_str());
  log->WriteA(nullptr, nullptr, 0, "%d after", 1);
  // Narrow literals of this file are code page 936 bytes, as the log files' texts are.
  log->WriteW(nullptr, nullptr, 0, L"%ls=%d", L"中文", 5);
  log->WriteT(nullptr, nullptr, 0, L"%ls", L"表");
  EXPECT_EQ(ReadFile(dir_ + "/w.log"), "[W] -> " + big + "\r\n[W] -> 1 after\r\n[W] -> 中文=5\r\n[W] -> 表\r\n");
}

TEST_F(KivoLogTest, DisabledLogsAndTheWrongKindOfWrite) {
  CreateLog("off", false, true);
  SetLogConfig("off", false, LOG_OUT_FILE, false, false, false, false, true, dir_, "off.log", "");
  // A disabled log creates no file.
  GetLog("off")->WriteA(nullptr, nullptr, 0, "x");
  EXPECT_FALSE(FileOrDirExists(dir_ + "/off.log"));

  BaseLog* text = FileLog("T", "t.log");
  // A text log drops WriteBin, so only "line" reaches the file.
  text->WriteBin("raw", 3);
  text->WriteA(nullptr, nullptr, 0, "line");
  EXPECT_EQ(ReadFile(dir_ + "/t.log"), "[T] -> line\r\n");
}

TEST_F(KivoLogTest, OverwriteOrKeep) {
  for (bool overwrite : {true, false}) {
    std::string name = overwrite ? "O1" : "O2";
    std::string path = dir_ + "/" + name + ".log";
    { std::ofstream(path, std::ios::binary) << "old\r\n"; }
    // With overwrite the earlier content is truncated; without it the new line is appended after
    // "old".
    FileLog(name, name + ".log", false, overwrite)->WriteA(nullptr, nullptr, 0, "new");
    EXPECT_EQ(ReadFile(path), overwrite ? "[" + name + "] -> new\r\n" : "old\r\n[" + name + "] -> new\r\n");
  }
}

TEST_F(KivoLogTest, LogsOfOnePathShareOneFile) {
  BaseLog* p = FileLog("P", "shared.log");
  p->WriteA(nullptr, nullptr, 0, "p1");
  // Q opens nothing of its own: truncating here would lose p1.
  BaseLog* q = FileLog("Q", "shared.log");
  q->WriteA(nullptr, nullptr, 0, "q1");
  p->WriteA(nullptr, nullptr, 0, "p2");
  // Lines from both logs land in the order they were written.
  EXPECT_EQ(ReadFile(dir_ + "/shared.log"), "[P] -> p1\r\n[Q] -> q1\r\n[P] -> p2\r\n");
}

TEST_F(KivoLogTest, AFileThatCannotBeOpenedIsTriedAgain) {
  std::string blocker = dir_ + "/blocker";
  { std::ofstream(blocker) << "a file where the folder should be"; }
  CreateLog("R", true, true);
  // The plain file named blocker stops blocker/sub from being created, so the first write cannot
  // open its file.
  SetLogConfig("R", true, LOG_OUT_FILE, false, false, false, false, true, blocker + "/sub", "r.log", "");
  GetLog("R")->WriteA(nullptr, nullptr, 0, "lost");
  std::filesystem::remove(blocker);
  GetLog("R")->WriteA(nullptr, nullptr, 0, "kept");
  // After the blocker is removed, the next write creates the folder and opens the file. "lost" is
  // not kept for later.
  EXPECT_EQ(ReadFile(blocker + "/sub/r.log"), "[R] -> kept\r\n");
}

TEST_F(KivoLogTest, StandardOutputAndDebugOutput) {
  CreateLog("S", true, true);
  SetLogConfig("S", true, LOG_OUT_STDOUT, false, false, false, false, true, "", "", "");
  testing::internal::CaptureStdout();
  GetLog("S")->WriteA(nullptr, nullptr, 0, "out %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[S] -> out 1\r\n");

  CreateLog("D", true, true);
  // "debugger" is not a known word, so it yields the debug bit. That output is read here from
  // stderr.
  SetLogConfig("D", true, ParseOutFlag("debugger"), false, false, false, false, true, "", "", "");
  testing::internal::CaptureStderr();
  GetLog("D")->WriteA(nullptr, nullptr, 0, "dbg");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[D] -> dbg\r\n");
}

TEST_F(KivoLogTest, TimeStampedFileNames) {
  CreateLog("stamp", true, true);
  CreateLog("bin", true, false);
  // With no file name, the file is the log's name plus a time suffix. Text logs end in .log and
  // binary logs in .bl.
  SetLogConfig("stamp", true, LOG_OUT_FILE, false, false, false, false, true, dir_, "", "");
  SetLogConfig("bin", true, LOG_OUT_FILE, false, false, false, false, true, dir_, "", "");
  EXPECT_EQ(Shape(GetLog("stamp")->LogFilePath()), Shape(dir_) + "/stamp" + kStamp + ".log");
  EXPECT_EQ(Shape(GetLog("bin")->LogFilePath()), Shape(dir_) + "/bin" + kStamp + ".bl");
  // No folder: the log folder beside the program.
  SetLogConfig("stamp", false, LOG_OUT_FILE, false, false, false, false, true, "", "", "");
  EXPECT_EQ(Shape(GetLog("stamp")->LogFilePath()), Shape(logFolder_) + "/stamp" + kStamp + ".log");
  // A caller may put its files anywhere.
  SetLogConfig("stamp", false, LOG_OUT_FILE, false, false, false, false, true, "/var/tmp/x", "n.log", "");
  // A path given by call is used as is, unlike one given by a configuration file.
  EXPECT_EQ(GetLog("stamp")->LogFilePath(), "/var/tmp/x/n.log");
}

TEST_F(KivoLogTest, BinaryRecordsGoToTheFileAndTheServer) {
  FormListener listener(FormListener::Answering);
  CreateLog("B", true, false);
  SetLogConfig("B", true, LOG_OUT_FILE | LOG_OUT_REMOTE, true, false, false, false, true, dir_, "", listener.Url("/b"));
  BaseLog* log = GetLog("B");
  // A binary log drops text writes. The file gets the three raw bytes, and the upload carries
  // isText=0 with the bytes in base64 ("AAH/"), its '/' form-encoded as %2F.
  log->WriteBin("\x00\x01\xff", 3);
  log->WriteA(nullptr, nullptr, 0, "ignored");
  log->WriteW(nullptr, nullptr, 0, L"ignored");
  EXPECT_EQ(ReadFile(log->LogFilePath()), std::string("\x00\x01\xff", 3));
  ASSERT_TRUE(listener.WaitFor([](const Requests& r, int) { return r.size() >= 1; }));
  EXPECT_EQ(listener.Requests()[0].bytes,
            UploadRequest("/b", "logID=B&isText=0&machineID=" + GetMachineId() + "&logData=AAH%2F"));
}

TEST_F(KivoLogTest, RemoteLineReachesTheServer) {
  FormListener listener(FormListener::Answering);
  CreateLog("A", true, true);
  SetLogConfig("A", true, LOG_OUT_REMOTE, false, false, false, false, true, "", "", listener.Url("/log/upload"));
  GetLog("A")->WriteA(nullptr, nullptr, 0, "x");
  ASSERT_TRUE(listener.WaitFor([](const Requests& r, int) { return r.size() >= 1; }));
  std::string id = GetMachineId();
  // logData is "[A] -> x\r\n" in base64 with '+' and '=' form-encoded. Without the id the body is
  // 27 + 9 + 22 = 58 characters, so 75 means a 17-character machine id.
  std::string body = "logID=A&isText=1&machineID=" + id + "&logData=W0FdIC0%2BIHgNCg%3D%3D";
  EXPECT_EQ(listener.Requests()[0].bytes, UploadRequest("/log/upload", body));
  if (!id.empty()) {
    EXPECT_EQ(body.size(), 75u);
  }
}

TEST_F(KivoLogTest, AServerThatNeverAnswersDoesNotHangTheWorker) {
  // The Silent listener reads requests but never replies.
  FormListener listener(FormListener::Silent);
  CreateLog("mute", true, true);
  SetLogConfig("mute", true, LOG_OUT_REMOTE, false, false, false, false, true, "", "", listener.Url("/m"));
  BaseLog* log = GetLog("mute");
  log->WriteA(nullptr, nullptr, 0, "one");
  ASSERT_TRUE(listener.WaitFor([](const Requests& r, int) { return r.size() >= 1; }));
  // Written while the worker waits for a reply that never comes; it goes out once the wait has
  // run out, on a new connection.
  log->WriteA(nullptr, nullptr, 0, "two");
  ASSERT_TRUE(listener.WaitFor([](const Requests& r, int) { return r.size() >= 2; }));
  // Connection 2 shows that the worker dropped the first connection after its wait for a reply ran
  // out.
  EXPECT_EQ(listener.Requests()[1].connection, 2);
  log->WriteA(nullptr, nullptr, 0, "three");
  ASSERT_TRUE(listener.WaitFor([](const Requests& r, int) { return r.size() >= 3; }));
  // The worker waits for a reply again; stopping the library ends that wait.
  UninitLog();
  EXPECT_FALSE(HasLog("mute"));
}

TEST_F(KivoLogTest, ConfigurationFileIsFollowed) {
  std::string ini = dir_ + "/reload.ini";
  std::string common = "[reload]\nOutFlag=file\nLogFileDir=" + sub_ + "/r\n";
  // WithTime under [other] is ignored. The log reads WithTime as true and Overwrite as false, and
  // LogFileDir is taken relative to the log folder, giving dir_/r.
  WriteFile(ini, common + "Enable=1\n[other]\nWithTime=0\n");
  CreateLog("reload", false, true);
  SetLogConfigFile("reload", ini);
  BaseLog* log = GetLog("reload");
  EXPECT_EQ(log->ConfigPath(), ini);
  LogConfig first = log->Config();
  EXPECT_TRUE(first.Enable);
  EXPECT_TRUE(first.WithTime);
  EXPECT_FALSE(first.Overwrite);
  std::string path1 = log->LogFilePath();
  EXPECT_EQ(Shape(path1), Shape(dir_) + "/r/reload" + kStamp + ".log");
  log->WriteA(nullptr, nullptr, 0, "one");
  EXPECT_EQ(Shape(ReadFile(path1)), std::string(kDate) + " [reload] -> one\r\n");

  // The next file name needs another second.
  std::string then = TimeText(false);
  while (TimeText(false) == then) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  WriteFile(ini, common + "Enable=1\nWithTime=0\n");
  // The worker re-reads the file on its own, so the test polls for the change.
  ASSERT_TRUE(Eventually([&] { return !log->Config().WithTime; }));
  std::string path2 = log->LogFilePath();
  EXPECT_NE(path2, path1);
  log->WriteA(nullptr, nullptr, 0, "two");
  EXPECT_EQ(ReadFile(path2), "[reload] -> two\r\n");

  WriteFile(ini, common + "Enable=0\nWithTime=0\n");
  ASSERT_TRUE(Eventually([&] { return !log->Config().Enable; }));
  // With Enable=0 read from the file, "three" is not written.
  log->WriteA(nullptr, nullptr, 0, "three");
  EXPECT_EQ(ReadFile(path2), "[reload] -> two\r\n");

  // A configuration by call ends the following of the file.
  SetLogConfig("reload", true, LOG_OUT_FILE, false, false, false, false, true, dir_, "call.log", "");
  EXPECT_EQ(log->ConfigPath(), "");
  WriteFile(ini, common + "Enable=0\nWithTime=1\nLogFileName=file.log\n");
  // A missing file leaves the last configuration as it is.
  SetLogConfigFile("reload", ini);
  std::filesystem::remove(ini);
  // Two worker periods give the worker time to re-read. The missing file must leave "file.log" in
  // place.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kWorkerPeriodMs));
  EXPECT_EQ(log->Config().LogFileName, "file.log");
}

TEST_F(KivoLogTest, AMissingConfigurationFileDisablesTheLog) {
  BaseLog* log = FileLog("m", "m.log");
  SetLogConfigFile("m", dir_ + "/missing.ini");
  // A file that is missing when SetLogConfigFile runs resets the log to LogConfig(), which
  // disables it. It also clears the followed path, unlike a file that disappears later.
  EXPECT_EQ(log->Config(), LogConfig());
  EXPECT_EQ(log->ConfigPath(), "");
  log->WriteA(nullptr, nullptr, 0, "x");
  EXPECT_FALSE(FileOrDirExists(dir_ + "/m.log"));
}

TEST_F(KivoLogTest, ABareConfigurationNameLiesInTheProgramFolder) {
  std::string bare = sub_ + ".ini";
  std::string path = GetModuleDir() + "/" + bare;
  WriteFile(path, "[bare]\nEnable=1\nOutFlag=file\nLogFileDir=" + sub_ + "\nLogFileName=bare.log\n");
  CreateLog("bare", false, true);
  SetLogConfigFile("bare", bare);
  BaseLog* log = GetLog("bare");
  // A bare name is looked up beside the program. Its LogFileDir of sub_ resolves under the log
  // folder to dir_.
  EXPECT_EQ(log->ConfigPath(), path);
  EXPECT_EQ(log->LogFilePath(), dir_ + "/bare.log");
  log->WriteA(nullptr, nullptr, 0, "b");
  EXPECT_EQ(Shape(ReadFile(dir_ + "/bare.log")), std::string(kDate) + " [bare] -> b\r\n");
  std::filesystem::remove(path);
}

TEST_F(KivoLogTest, FilesOfAConfigurationFileStayInTheLogFolder) {
  struct Row {
    std::string dir, file, expected;  // digits as '#'
  };
  const std::string L = Shape(logFolder_);
  const std::string D = Shape(dir_);
  const std::string stamp = std::string("c") + kStamp + ".log";
  // A folder inside the log folder, whether relative, absolute or normalised through . and .., is
  // kept. A folder outside it, including the sibling logFolder_ + "x", falls back to the log
  // folder itself. A file name holding '/' or ".." falls back to the time-stamped "c" name.
  const Row rows[] = {
      {"", "a.log", L + "/a.log"},
      {sub_ + "/in", "a.log", D + "/in/a.log"},
      {dir_ + "/abs", "a.log", D + "/abs/a.log"},
      {sub_ + "/./x/../y", "a.log", D + "/y/a.log"},
      {"/tmp", "a.log", L + "/a.log"},
      {"..", "a.log", L + "/a.log"},
      {sub_ + "/../../x", "a.log", L + "/a.log"},
      {logFolder_ + "/../elsewhere", "a.log", L + "/a.log"},
      {logFolder_ + "x", "a.log", L + "/a.log"},
      {sub_, "../a.log", D + "/" + stamp},
      {sub_, "/etc/a.log", D + "/" + stamp},
      {sub_, "..", D + "/" + stamp},
      {"", "", L + "/" + stamp},
  };
  std::string ini = dir_ + "/c.ini";
  CreateLog("c", false, true);
  for (const Row& r : rows) {
    WriteFile(ini, "[c]\nLogFileDir=" + r.dir + "\nLogFileName=" + r.file + "\n");
    SetLogConfigFile("c", ini);
    std::string got = GetLog("c")->LogFilePath();
    EXPECT_EQ(Shape(got), r.expected) << r.dir << " | " << r.file;
  }
}

TEST_F(KivoLogTest, EightWritersKeepEveryLineWhole) {
  // 8 threads times 1000 lines makes 8000 lines. Each must parse whole, and every (thread, line)
  // pair must be distinct, so no line is torn, lost or doubled.
  constexpr int kThreads = 8;
  constexpr int kLines = 1000;
  CreateLog("conc", true, true);
  // The remote output adds the upload queue (no address: the worker drops the batches).
  SetLogConfig("conc", true, LOG_OUT_FILE | LOG_OUT_REMOTE, true, true, true, true, true, dir_, "conc.log", "");
  BaseLog* log = GetLog("conc");
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([log, t] {
      for (int i = 0; i < kLines; ++i) log->WriteA("/src/conc.cpp", "Writer", 7, "thread %d line %d", t, i);
    });
  // Meanwhile other logs come and get configured.
  std::thread other([&] {
    for (int i = 0; i < 50; ++i) {
      std::string name = "other" + std::to_string(i);
      CreateLog(name, true, true);
      SetLogConfig(name, true, LOG_OUT_FILE, false, false, false, false, true, dir_, "other.log", "");
      GetLog(name)->WriteA(nullptr, nullptr, 0, "%d", i);
      HasLog("conc");
    }
  });
  for (auto& w : writers) w.join();
  other.join();

  std::string text = ReadFile(dir_ + "/conc.log");
  const std::string prefix = std::string(kDate) + ".### conc.cpp(Writer,#) [conc] -> thread ";
  std::set<std::pair<int, int>> seen;
  size_t start = 0, count = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    std::string one = text.substr(start, end - start);
    ASSERT_EQ(Shape(one.substr(0, prefix.size())), prefix) << one;
    int thread = -1, number = -1, used = 0;
    // %n records how many characters the numbers used.
    ASSERT_EQ(sscanf(one.c_str() + prefix.size(), "%d line %d%n", &thread, &number, &used), 2) << one;
    // Nothing may follow the numbers, so two lines cannot have been merged into one.
    ASSERT_EQ(one.size(), prefix.size() + static_cast<size_t>(used)) << one;
    seen.emplace(thread, number);
    ++count;
    start = end + 2;
  }
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
  std::string others = ReadFile(dir_ + "/other.log");
  // Every "other" log wrote one line, so the shared file holds 50 line ends.
  EXPECT_EQ(std::count(others.begin(), others.end(), '\n'), 50);
}

}  // namespace
