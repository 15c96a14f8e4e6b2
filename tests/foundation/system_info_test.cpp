// Machine facts from fed records and files, and the usage-statistics request as a loopback
// service receives it, its signature checked with the system's md5sum.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/app_context.h"
#include "foundation/system_info.h"
#include "foundation/thread_pool.h"
#include "platform/net/socket.h"
#include "platform/proc/process.h"
#include "platform/text/codepage.h"
#include "temp_dir.h"

namespace {

// The upper bound on every wait for pipes, processes and the loopback service.
constexpr int kDeadlineMs = 30000;
// The application key of the test's cfg.ini (the project's value, see README).
const char kAppKey[] = "7cb8256a474d719aee5e1bb453d97116";

CDuiString Wide(const std::string& utf8) { return CDuiString(codepage::Utf8ToUtf16(utf8)); }

// The file is written in binary mode so the "\r\n" line ends reach it unchanged.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// Points the program folder at a fresh temporary folder for one test.
class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_AppDir is global, so each test saves it and restores it in TearDown so that later tests
    // see the original folder.
    saved_ = g_AppDir;
    g_AppDir = Wide(dir_.Path() + "/");
  }
  void TearDown() override { g_AppDir = saved_; }
  std::string File(const std::string& name) { return dir_.File(name); }

  TempDir dir_;
  CDuiString saved_;
};

// ---- OS name ------------------------------------------------------------------------------

TEST(OsName, Table) {
  struct Case {
    uint32_t major, minor, platform;
    uint8_t product;
    uint16_t arch;
    bool r2;
    const char* name;
  };
  const uint8_t ws = VER_NT_WORKSTATION, srv = VER_NT_SERVER;
  const uint32_t nt = VER_PLATFORM_WIN32_NT, w9x = VER_PLATFORM_WIN32_WINDOWS;
  const uint16_t x86 = PROCESSOR_ARCHITECTURE_INTEL, x64 = PROCESSOR_ARCHITECTURE_AMD64;
  // As the table shows, 5.2 workstation is WinXp64 on x64 but WinServer2003 on x86. A domain
  // controller counts as a server. R2 applies only to the 5.2 server case. Pairs outside the
  // table, a zero platform and NT 3.51 all give the unknown name.
  const Case cases[] = {
      {4, 0, nt, ws, x86, false, "WnNT"},
      {4, 0, w9x, 0, x86, false, "Win95"},
      {4, 0, 0, 0, x86, false, "unknown OperatingSystem."},
      {4, 10, w9x, 0, x86, false, "Win98"},
      {4, 90, w9x, 0, x86, false, "WinMe"},
      {5, 0, nt, ws, x86, false, "Win2000"},
      {5, 1, nt, ws, x86, false, "WinXp"},
      {5, 2, nt, ws, x64, false, "WinXp64"},
      {5, 2, nt, ws, x86, false, "WinServer2003"},
      {5, 2, nt, srv, x64, false, "WinServer2003"},
      {5, 2, nt, srv, x86, true, "WinServer2003R2"},
      {6, 0, nt, ws, x64, false, "Vista"},
      {6, 0, nt, srv, x64, false, "WinServer2008"},
      {6, 1, nt, ws, x86, false, "Win7"},
      {6, 1, nt, VER_NT_DOMAIN_CONTROLLER, x64, false, "WinServer2008R2"},
      {6, 2, nt, ws, x64, false, "Win8"},
      {6, 2, nt, srv, x64, false, "WinServer2012"},
      {6, 3, nt, ws, x64, false, "Win81"},
      {6, 3, nt, srv, x64, false, "WinServer2012R2"},
      {10, 0, nt, ws, x64, false, "Win10"},
      {10, 0, nt, srv, x64, false, "WinServer2016"},
      {6, 4, nt, ws, x64, false, "unknown OperatingSystem."},
      {10, 1, nt, ws, x64, false, "unknown OperatingSystem."},
      {11, 0, nt, ws, x64, false, "unknown OperatingSystem."},
      {3, 51, nt, ws, x86, false, "unknown OperatingSystem."},
      {0, 0, 0, 0, 0, false, "unknown OperatingSystem."},
  };
  for (const Case& c : cases) {
    OsVersionRecord v;
    v.majorVersion = c.major;
    v.minorVersion = c.minor;
    v.platformId = c.platform;
    v.productType = c.product;
    v.processorArchitecture = c.arch;
    v.serverR2 = c.r2;
    EXPECT_EQ(OsNameOf(v), c.name) << c.major << "." << c.minor << " type " << int(c.product);
  }
  // This system reports no Windows version.
  EXPECT_EQ(GetOsName(), "unknown OperatingSystem.");
}

// ---- adapters -----------------------------------------------------------------------------

NetworkAdapter Adapter(unsigned index, const char* ip, const char* gw, bool physical,
                       std::vector<uint8_t> mac = {}, bool loopback = false) {
  // Up to six given bytes are copied into the address, but macLength is set to the full list size,
  // so a 4-byte list gives macLength 4.
  NetworkAdapter a;
  a.name = "if" + std::to_string(index);
  a.index = index;
  a.ipAddress = ip;
  a.gateway = gw;
  a.physical = physical;
  a.loopback = loopback;
  for (size_t i = 0; i < mac.size() && i < 6; ++i) a.mac[i] = mac[i];
  a.macLength = static_cast<int>(mac.size());
  return a;
}

TEST(LocalIp, ChoiceOverAdapterLists) {
  struct Case {
    const char* what;
    std::vector<NetworkAdapter> adapters;
    const char* expected;
  };
  const Case cases[] = {
      {"later adapter with a gateway wins over an earlier one without",
       {Adapter(2, "10.0.0.5", "0.0.0.0", true), Adapter(3, "192.168.1.7", "192.168.1.1", true)},
       "192.168.1.7"},
      {"only an adapter without gateway: its address",
       {Adapter(2, "10.0.0.5", "0.0.0.0", true)}, "10.0.0.5"},
      {"first adapter with both set stops the walk",
       {Adapter(2, "10.0.0.5", "10.0.0.1", true), Adapter(3, "192.168.1.7", "192.168.1.1", true)},
       "10.0.0.5"},
      {"without gateways the last physical address",
       {Adapter(2, "10.0.0.5", "0.0.0.0", true), Adapter(3, "10.0.1.5", "0.0.0.0", true)},
       "10.0.1.5"},
      {"virtual adapters are passed over",
       {Adapter(1, "127.0.0.1", "0.0.0.0", false, {}, true),
        Adapter(4, "172.17.0.1", "172.17.0.254", false), Adapter(5, "10.0.0.5", "0.0.0.0", true)},
       "10.0.0.5"},
      {"a physical adapter without address never gives 0.0.0.0",
       {Adapter(2, "0.0.0.0", "0.0.0.0", true)}, ""},
      {"an addressless adapter after one with an address keeps that address",
       {Adapter(2, "10.0.0.5", "0.0.0.0", true), Adapter(3, "0.0.0.0", "10.9.9.1", true)},
       "10.0.0.5"},
      {"nothing physical", {Adapter(1, "127.0.0.1", "0.0.0.0", false, {}, true)}, ""},
      {"no adapters", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalIpOf(c.adapters), c.expected) << c.what;
  // The live result on this machine is never 0.0.0.0.
  EXPECT_NE(GetLocalIp(), "0.0.0.0");
  EXPECT_FALSE(IsPhysicalAdapter(u"lo"));
  // A name that tries to leave the interface folder is not counted as physical.
  EXPECT_FALSE(IsPhysicalAdapter(u"../lo"));
}

TEST(MacAddress, FirstRealInterfaceByIndex) {
  const std::vector<uint8_t> a = {0x52, 0x54, 0x00, 0xab, 0xcd, 0x0f};
  const std::vector<uint8_t> b = {0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
  struct Case {
    const char* what;
    std::vector<NetworkAdapter> adapters;
    const char* expected;
  };
  // The lowest index wins regardless of list order. Loopback, all-zero and non-six-byte addresses
  // are skipped, a non-physical adapter may be chosen, and the result is lower-case hex with no
  // separators.
  const Case cases[] = {
      {"lowest index wins whatever the list order",
       {Adapter(7, "", "", true, b), Adapter(3, "", "", true, a)}, "525400abcd0f"},
      {"loopback and zero addresses are skipped",
       {Adapter(1, "", "", false, {0, 0, 0, 0, 0, 0}, true), Adapter(2, "", "", false, {0, 0, 0, 0, 0, 0}),
        Adapter(5, "", "", false, b)},
       "0242ac110002"},
      {"interfaces without a six-byte address are skipped",
       {Adapter(2, "", "", false, {1, 2, 3, 4}), Adapter(6, "", "", true, a)}, "525400abcd0f"},
      {"none", {Adapter(1, "", "", false, a, true)}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MacAddressOf(c.adapters), c.expected) << c.what;
}

// ---- files of the program folder ----------------------------------------------------------

using SystemInfoFiles = ProgramFolder;

TEST_F(SystemInfoFiles, LocalVersion) {
  EXPECT_EQ(GetLocalVersion(), u"0.0.0.0");  // no ver.ini
  WriteFile(File("ver.ini"), "[ver]\r\nver=2.3.4.15\r\n");
  EXPECT_EQ(GetLocalVersion(), u"2.3.4.15");
  WriteFile(File("ver.ini"), "[ver]\r\nver=\r\n");
  EXPECT_EQ(GetLocalVersion(), u"0.0.0.0");
  WriteFile(File("ver.ini"), "[other]\r\nver=9.9.9.9\r\n");
  EXPECT_EQ(GetLocalVersion(), u"0.0.0.0");
  // A value of 80 characters is cut to its first 50.
  WriteFile(File("ver.ini"), "[ver]\r\nver=" + std::string(80, '7') + "\r\n");
  EXPECT_EQ(GetLocalVersion().str(), std::u16string(50, u'7'));
}

TEST_F(SystemInfoFiles, AppTitleFollowsTheLanguage) {
  // cfg.ini holds code page 936 bytes; this file's narrow literals are compiled as such.
  WriteFile(File("cfg.ini"), "[info]\r\nappname=\xD4\xC6\xBB\xFA\r\nappname_en=Cloud Phone\r\n");
  struct Case {
    const char* lang;
    std::u16string title;
  };
  const Case cases[] = {
      {"zh_CN.UTF-8", u"\u4e91\u673a"},
      {"zh_TW.UTF-8", u"\u4e91\u673a"},
      {"en_US.UTF-8", u"Cloud Phone"},
      {"C", u"Cloud Phone"},
      {"", u"Cloud Phone"},
  };
  // LC_ALL and LC_MESSAGES are cleared so that LANG alone decides the language.
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  for (const Case& c : cases) {
    setenv("LANG", c.lang, 1);
    // Both zh locales pick appname, while every other locale, "C" and an empty LANG pick
    // appname_en.
    EXPECT_EQ(GetAppTitle().str(), c.title) << c.lang;
  }
  setenv("LANG", "zh_CN.UTF-8", 1);
  EXPECT_EQ(GetSystemLanguage(), u"zh");
  std::filesystem::remove(File("cfg.ini"));
  // Without cfg.ini the title is empty.
  EXPECT_EQ(GetAppTitle(), u"");
}

// ---- device id ----------------------------------------------------------------------------

// The digest as the system's md5sum computes it, fed through a pipe (no shell).
std::string Md5sum(const std::string& text) {
  int inRead, inWrite, outRead, outWrite;
  if (!CreatePipe(&inRead, &inWrite)) return "";
  if (!CreatePipe(&outRead, &outWrite)) {
    ClosePipe(inRead);
    ClosePipe(inWrite);
    return "";
  }
  SpawnOptions options;
  options.program = "/usr/bin/md5sum";
  options.argv = {"md5sum"};
  // The child reads the inRead end as stdin and writes its stdout to outWrite.
  options.fds = {{0, inRead}, {1, outWrite}};
  std::string error;
  ProcessPtr process = Spawn(options, &error);
  // The parent closes the child's pipe ends so that closing inWrite gives md5sum end of input, and
  // reads see end of file once it exits.
  ClosePipe(inRead);
  ClosePipe(outWrite);
  std::string out;
  if (process) {
    WritePipe(inWrite, text.data(), text.size());
    ClosePipe(inWrite);
    char buffer[256];
    // At most 100 reads, each waiting up to kDeadlineMs, so a stuck child cannot hang the test.
    for (int i = 0; i < 100; ++i) {
      if (WaitPipeOrProcess(outRead, nullptr, kDeadlineMs) != PipeWait::Readable) break;
      long n = ReadPipe(outRead, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    process->Wait(kDeadlineMs);
  } else {
    ClosePipe(inWrite);
  }
  ClosePipe(outRead);
  // md5sum prints the 32 hex digits first and a file marker after them, so only the first 32
  // characters are kept.
  return out.size() >= 32 ? out.substr(0, 32) : "";
}

TEST(DeviceId, DigestOfDiskAndMacComputedOnce) {
  // No WMI here: the disk text is empty.
  EXPECT_EQ(GetDiskSerial(), "");
  std::string mac = GetMacAddress();
  // The expected id is the digest of the empty disk serial and the MAC joined with '_'.
  std::string expected = Md5sum("_" + mac);
  ASSERT_EQ(expected.size(), 32u);

  std::vector<CDuiString> seen(8);
  std::vector<std::thread> threads;
  // Eight threads call GetDeviceId at the same time. All must get the same id, and the cached
  // g_DeviceId must hold it.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = GetDeviceId(); });
  for (std::thread& t : threads) t.join();
  for (const CDuiString& id : seen) EXPECT_EQ(codepage::Utf16ToUtf8(id.str()), expected);
  EXPECT_EQ(g_DeviceId, seen[0]);
}

// ---- usage statistics ---------------------------------------------------------------------

// One HTTP/1.1 service on 127.0.0.1 that records each request's target and answers "ok".
class StatService {
 public:
  StatService() {
    // The address is zeroed, so the port is 0 and the system assigns a free port, which
    // getsockname reads back.
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StatService() {
    // Shutting down the listening socket makes accept fail, so Serve returns and the join below
    // can finish.
    shutdown(listen_, SHUT_RDWR);
    closesocket(listen_);
    thread_.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Waits until n requests arrived; all targets so far.
  std::vector<std::string> WaitTargets(size_t n, int timeoutMs = kDeadlineMs) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return targets_.size() >= n; });
    return targets_;
  }

 private:
  void Serve() {
    for (;;) {
      SOCKET s = accept(listen_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      std::string request;
      char buffer[4096];
      // Reads until the blank line that ends the headers, the peer closes, or 64 KiB have arrived.
      // The body is not read.
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      std::string line = request.substr(0, request.find("\r\n"));
      // The target is the text between the first and last spaces of the request line; a line
      // without two spaces is kept whole.
      size_t first = line.find(' '), last = line.rfind(' ');
      std::string target = first != std::string::npos && last > first
                               ? line.substr(first + 1, last - first - 1)
                               : line;
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE in this process.
      send(s, answer.data(), answer.size(), MSG_NOSIGNAL);
      closesocket(s);
      // The target is recorded only after the answer is sent and the socket is closed.
      std::lock_guard<std::mutex> g(m_);
      targets_.push_back(target);
      cv_.notify_all();
    }
  }

  SOCKET listen_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> targets_;
};

class UsageStat : public ProgramFolder {
 protected:
  static void SetUpTestSuite() {
    // Creates the shared six-thread request pool once, if no earlier code did. It is never freed
    // here.
    if (!GetAppContext()->pRequestPool) GetAppContext()->pRequestPool = new CThreadPoolEx(6);
  }
  void WriteConfig(const std::string& api, const std::string& key) {
    WriteFile(File("cfg.ini"), "[info]\r\napi=" + api + "\r\nappkey=" + key + "\r\n");
  }
  StatService service_;
};

TEST_F(UsageStat, SignedRequestInNameOrder) {
  WriteConfig(service_.Base() + "/", kAppKey);
  SendStatEvent(u"login");
  std::vector<std::string> targets = service_.WaitTargets(1);
  ASSERT_EQ(targets.size(), 1u);

  std::string dev = codepage::Utf16ToUtf8(GetDeviceId().str());
  std::string key = kAppKey;
  // The values in parameter-name order are act, cp_appkey, ctoken, data, dev_id, dev_type and os,
  // then the key as salt. spid is "0" and so has no part, which matches MakeSign.
  std::string signText = "gen_stat#" + key + "#" + dev + "#{\"login\":\"0\"}#" + dev +
                         "#pc#unknown OperatingSystem.#" + key;
  std::string sign = Md5sum(signText);
  ASSERT_EQ(sign.size(), 32u);
  // The JSON is percent-escaped, while the space in the OS name becomes '+'.
  EXPECT_EQ(targets[0], "/UserStat.php?act=gen_stat&cp_appkey=" + key + "&ctoken=" + dev +
                            "&data=%7B%22login%22%3A%220%22%7D&dev_id=" + dev +
                            "&dev_type=pc&os=unknown+OperatingSystem.&spid=0&sign=" + sign);
}

TEST_F(UsageStat, EventTextCannotBreakTheJson) {
  WriteConfig(service_.Base(), kAppKey);
  // The quote and the backslash are escaped in the JSON as \" and \\, and then percent-escaped as
  // %5C%22 and %5C%5C.
  SendUsageStat(u"a\"b", u"c\\d");
  std::vector<std::string> targets = service_.WaitTargets(1);
  ASSERT_EQ(targets.size(), 1u);
  // {"a\"b":"c\\d"}
  EXPECT_NE(targets[0].find("&data=%7B%22a%5C%22b%22%3A%22c%5C%5Cd%22%7D&"), std::string::npos)
      << targets[0];
}

TEST_F(UsageStat, NothingIsSentWithoutTheSettings) {
  // An empty api, an empty key, an upper-case key and a short key must each stop the request
  // before it is sent.
  const std::pair<std::string, std::string> bad[] = {
      {"", kAppKey},
      {service_.Base(), ""},
      {service_.Base(), "7C3E9A1F5B2D48E6A0F4C8B1D9E2A7F3"},  // upper case is not the key
      {service_.Base(), "7c3e9a1f"},
  };
  for (const auto& b : bad) {
    WriteConfig(b.first, b.second);
    SendStatEvent(u"login");
  }
  std::filesystem::remove(File("cfg.ini"));
  SendStatEvent(u"login");
  // A good request after the bad ones is the only one to arrive.
  WriteConfig(service_.Base(), kAppKey);
  SendStatEvent(u"last");
  ASSERT_EQ(service_.WaitTargets(1).size(), 1u);
  // The second wait asks for two targets but gives up after 1 s. Finding only "last" shows that
  // none of the refused events was sent.
  std::vector<std::string> targets = service_.WaitTargets(2, 1000);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_NE(targets[0].find("%22last%22"), std::string::npos);
}

// ---- helpers that nothing in the program calls --------------------------------------------

TEST(SystemInfoHelpers, CompareVersionText) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"1.0.0.10", "1.0.0.9", -1},  // compared as texts
      {"1.0.0.9", "1.0.0.10", 1},   {"1.2.3.4", "1.2.3.4", 0},  {"2.0.0.0", "10.0.0.0", 1},
      {"1.0.0.1", "1.0.0.10", -1},  {"1.0.0", "1.0.0.0", 3},    {"1.0.0.0", "1.0.0.0.0", 3},
      {"", "1.0.0.0", 3},           {"1.0.0.0", "", 3},         {"1..2.3", "1..2.3", 0},
      {"a.b.c.d", "a.b.c.e", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareVersionText(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST(SystemInfoHelpers, NothingOfWindowsHere) {
  EXPECT_FALSE(IsWow64());
  EXPECT_FALSE(OpenChatGroup(u"12345"));
  CDuiString value(u"old");
  testing::internal::CaptureStdout();
  // The registry read fails and prints error code 2. IsPciAdapter prints the same line, which
  // gives two lines, and the value is cleared.
  EXPECT_FALSE(ReadPnpInstanceId(u"SYSTEM\\x", value));
  EXPECT_EQ(IsPciAdapter(Adapter(2, "", "", true)), -2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Get Register Info Error! Error Code is 2\nGet Register Info Error! Error Code is 2\n");
  EXPECT_EQ(value, u"");
}

TEST(SystemInfoHelpers, DeleteFolderTree) {
  TempDir dir;
  std::filesystem::path root = dir.File("tree");
  std::filesystem::create_directories(root / "a" / "b");
  WriteFile((root / "a" / "b" / "f.txt").string(), "x");
  WriteFile((root / "g.txt").string(), "y");
  std::filesystem::path outside = dir.File("outside");
  std::filesystem::create_directory(outside);
  WriteFile((outside / "keep.txt").string(), "z");
  // The link into outside is removed together with the tree, but outside's file must survive.
  std::filesystem::create_directory_symlink(outside, root / "link");

  // An empty path deletes nothing.
  DeleteFolderTree(u"");
  DeleteFolderTree(Wide(root.string()));
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));  // a link is not followed
}

TEST(SystemInfoHelpers, FindAndTerminateAProcessByName) {
  TempDir dir;
  // A copy of sleep under a name no other process has.
  std::string name = "zvs" + std::to_string(GetCurrentProcessId());
  std::string path = dir.File(name);
  std::filesystem::copy_file("/bin/sleep", path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  SpawnOptions options;
  options.program = path;
  options.argv = {name, "60"};
  options.nullStdin = true;
  ProcessPtr child = Spawn(options);
  ASSERT_TRUE(child);

  DWORD pid = 0;
  bool found = false;
  // The child shows the new name only after exec, so the search is retried every 100 ms for up to
  // 30 s. The pid check rejects any other process that has the name.
  for (int i = 0; i < 300 && !found; ++i) {  // until exec has renamed the child
    found = FindProcessIdByName(Wide(name), &pid) && pid == static_cast<DWORD>(child->Pid());
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(found);
  EXPECT_TRUE(TerminateProcessById(pid));
  // The child ends by a signal, not by a normal exit.
  EXPECT_EQ(child->Wait(kDeadlineMs), WaitResult::Signaled);
  EXPECT_FALSE(FindProcessIdByName(Wide(name), &pid) && pid == static_cast<DWORD>(child->Pid()));
  EXPECT_FALSE(FindProcessIdByName(u"", &pid));
  // An empty name and pid 0 both fail.
  EXPECT_FALSE(TerminateProcessById(0));
}

}  // namespace
