// The updater as a user gets it: the stand-in main program starts "zorvane_update h<handle>", the
// launcher starts its working copy, and the copy talks to the update server peer on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../foundation/temp_dir.h"
#include "../ready_line_process.h"
#include "foundation/md5_checksum.h"
#include "patch_builder.h"
#include "test_files.h"
#include "updater/update_http.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) { return ReadBytes(path); }

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::string PatchData(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

struct Scenario {
  std::string localVersion = "1.0.0.3";
  std::string lowest;                // lv of newinfo.xml
  bool wrongDigest = false;
  std::vector<std::string> serverArgs;  // faults
  std::string answer = "go";
};

class UpdaterEndToEnd : public ::testing::Test {
 protected:
  void SetUpFolder(const Scenario& s) {
    prog_ = dir_.File("prog");
    site_ = dir_.File("site");
    const std::string pub = site_ + "/vemxml/publish/sp1001";
    fs::create_directories(prog_ + "/ini");
    fs::create_directories(pub + "/ver");
    fs::create_directories(site_ + "/patches");
    fs::copy_file(std::string(ZV_BIN_DIR) + "/zorvane_update", prog_ + "/zorvane_update");
    fs::copy_file(std::string(ZV_BIN_DIR) + "/libCorbix.so", prog_ + "/libCorbix.so");
    fs::copy_file(ZV_STANDIN_PATH, prog_ + "/Zorvane");
    WriteBytes(prog_ + "/ver.ini", "[ver]\r\nver=" + s.localVersion + "\r\n");
    WriteBytes(prog_ + "/ini/co.ini", "[co]\r\ncoid=1001\r\nsppath=sp\r\n");
    fileA_ = PatchData(5000, 1);
    fileB_ = PatchData(300000, 2);
    PatchBuilder patch;
    patch.Version("1.0.0.4").Folder("data").File("data/a.txt", fileA_).File("b.bin", fileB_);
    patchBytes_ = patch.Build();
    WriteBytes(site_ + "/patches/p1.zvp", patchBytes_);
    std::string md5 = s.wrongDigest ? std::string(32, '0')
                                    : GetBufferMd5(reinterpret_cast<const unsigned char*>(patchBytes_.data()), patchBytes_.size());
    WriteBytes(pub + "/newinfo.xml", "<newinfo v=\"1.0.0.4\" lv=\"" + s.lowest + "\" c=\"0123456789abcdef0123456789abcdef\"/>");
    versionFile_ = "<ver na=\"p1.zvp\" c=\"" + md5 + "\" leng=\"" + std::to_string(patchBytes_.size()) +
                   "\" n=\"1\" des=\"修正##新功能\" u1=\"http://127.0.0.1:PORT/patches/p1.zvp\"/>";
    WriteBytes(pub + "/ver/1.0.0.4.xml", "<ver n=\"0\"/>");
  }

  void StartServer(const Scenario& s) {
    std::vector<std::string> argv = {ZV_UPDATESERVER_PATH, "--root", site_, "--record", dir_.File("record.jsonl")};
    argv.insert(argv.end(), s.serverArgs.begin(), s.serverArgs.end());
    std::string line, reason;
    ASSERT_TRUE(server_.Start(argv, "ready", &line, &reason)) << reason;
    ASSERT_EQ(2, sscanf(line.c_str(), "ready http=%d binary=%d", &httpPort_, &binaryPort_));
    std::string ver = versionFile_;
    ver.replace(ver.find("PORT"), 4, std::to_string(httpPort_));
    WriteBytes(site_ + "/vemxml/publish/sp1001/ver/1.0.0.3.xml", ver);
    WriteBytes(prog_ + "/ini/updater.ini", "[server]\r\nhost=127.0.0.1:" + std::to_string(httpPort_) +
                                               "\r\nbinport=" + std::to_string(binaryPort_) +
                                               "\r\nhome=about:blank\r\nidle=20\r\n");
  }

  void Run(const Scenario& s) {
    SetUpFolder(s);
    StartServer(s);
    std::string line, reason;
    ASSERT_TRUE(main_.Start({prog_ + "/Zorvane", "serve", s.answer}, "ready", &line, &reason)) << reason;
  }

  // Waits (hang guard only) until the text shows in the file.
  bool WaitFor(const std::string& file, const std::string& text, int seconds = 120) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds); std::chrono::steady_clock::now() < end;) {
      if (Slurp(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  bool WaitForEnd() { return WaitFor(prog_ + "/debug.log", "updater ends"); }

  void ExpectInstalled() {
    EXPECT_EQ(fileA_, Slurp(prog_ + "/data/a.txt"));
    EXPECT_EQ(fileB_, Slurp(prog_ + "/b.bin"));
    EXPECT_NE(std::string::npos, Slurp(prog_ + "/ver.ini").find("ver=1.0.0.4"));
  }
  std::string Record() { return Slurp(dir_.File("record.jsonl")); }
  std::string StandinLog() { return Slurp(prog_ + "/standin.log"); }

  TempDir dir_;
  std::string prog_, site_, fileA_, fileB_, patchBytes_, versionFile_;
  int httpPort_ = 0, binaryPort_ = 0;
  zvtest::ReadyLineProcess server_, main_;
};

std::string JsonEscaped(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
  return out;
}

TEST_F(UpdaterEndToEnd, AcceptedUpdateDownloadsInstallsAndRestartsTheMainProgram) {
  Run(Scenario());
  ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "42quorn")) << Slurp(prog_ + "/debug.log");
  ExpectInstalled();
  std::string log = StandinLog();
  EXPECT_NE(std::string::npos, log.find("msg 1 1")) << log;   // update available
  EXPECT_NE(std::string::npos, log.find("msg 3 100")) << log; // download complete
  EXPECT_NE(std::string::npos, log.find("msg 2 0")) << log;   // BE_UPDATE_FINISH
  std::string record = Record();
  // The exact request of the patch and the binary version query for spid 1001, version 1.0.0.3.
  EXPECT_NE(std::string::npos, record.find(JsonEscaped(BuildGetRequest("patches/p1.zvp", "127.0.0.1", 0)))) << record;
  EXPECT_NE(std::string::npos, record.find("\"hex\":\"01 01 e9 03 00 00 01 00 00 03\"")) << record;
  std::string info = Slurp(prog_ + "/ini/updateinfo.xml");
  EXPECT_NE(std::string::npos, info.find("ver=\"1.0.0.3\"")) << info;
  EXPECT_FALSE(fs::exists(prog_ + "/tmpb.ini"));
}

TEST_F(UpdaterEndToEnd, ACutDownloadResumesWithRangeAndInstallsByteExact) {
  Scenario s;
  s.serverArgs = {"--cut", "/patches/p1.zvp=150000"};
  Run(s);
  ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "42quorn")) << Slurp(prog_ + "/debug.log");
  ExpectInstalled();
  std::string record = Record();
  EXPECT_NE(std::string::npos, record.find("\"cut\":true")) << record;
  EXPECT_NE(std::string::npos, record.find("Range: bytes=150000-\\r\\n")) << record;
}

TEST_F(UpdaterEndToEnd, AWrongDigestDeletesThePatchAndRetriesOnce) {
  Scenario s;
  s.wrongDigest = true;
  Run(s);
  ASSERT_TRUE(WaitForEnd()) << Slurp(prog_ + "/debug.log");
  std::string debug = Slurp(prog_ + "/debug.log");
  EXPECT_EQ(2u, Count(debug, Cp936("验证失败, 删除文件, 重新下载"))) << debug;
  EXPECT_EQ(2u, Count(Record(), "\"path\":\"/patches/p1.zvp\",\"range\":\"\"")) << Record();
  EXPECT_NE(std::string::npos, debug.find(Cp936("多次尝试更新失败")));
  EXPECT_FALSE(fs::exists(prog_ + "/patch/p1.zvp"));
  EXPECT_NE(std::string::npos, Slurp(prog_ + "/ver.ini").find("ver=1.0.0.3"));
  // The main program was never told to quit, so it is not started again.
  EXPECT_EQ(std::string::npos, StandinLog().find("42quorn"));
}

TEST_F(UpdaterEndToEnd, UpToDateEndsWithoutADownload) {
  Scenario s;
  s.localVersion = "1.0.0.4";
  Run(s);
  ASSERT_TRUE(WaitForEnd()) << Slurp(prog_ + "/debug.log");
  std::string log = StandinLog();
  EXPECT_NE(std::string::npos, log.find("msg 1 0")) << log;
  EXPECT_NE(std::string::npos, log.find("answer 2")) << log;
  EXPECT_EQ(std::string::npos, Record().find("/patches/")) << Record();
  EXPECT_FALSE(fs::exists(prog_ + "/patch/p1.zvp"));
}

TEST_F(UpdaterEndToEnd, AVersionReplyWithTheFileSkipsItsHttpFetch) {
  Scenario s;
  // newinfo.xml over HTTP never answers, so the binary reply carries the check.
  s.serverArgs = {"--binary", "embed", "--stall", "/vemxml/publish/sp1001/newinfo.xml"};
  Run(s);
  ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "42quorn")) << Slurp(prog_ + "/debug.log");
  ExpectInstalled();
  std::string record = Record();
  EXPECT_EQ(std::string::npos, record.find("/ver/1.0.0.3.xml")) << record;
  EXPECT_EQ(std::string::npos, record.find("/ver/1.0.0.4.xml")) << record;  // the check after installing too
}

TEST_F(UpdaterEndToEnd, AForcedUpdateTellsTheMainProgramToQuitBeforeInstalling) {
  Scenario s;
  s.lowest = "1.0.0.5";
  s.answer = "quit";  // never asked: a forced update does not wait for the user
  Run(s);
  ASSERT_TRUE(WaitFor(prog_ + "/standin.log", "42quorn")) << Slurp(prog_ + "/debug.log");
  ExpectInstalled();
  std::string log = StandinLog();
  EXPECT_NE(std::string::npos, log.find("msg 6 0")) << log;
  EXPECT_NE(std::string::npos, log.find("msg 2 0")) << log;
  EXPECT_EQ(std::string::npos, log.find("msg 1 1")) << log;
}

}  // namespace
