// A program folder and an update server peer for the updater's tests: the peer serves
// "newinfo.xml" (newest 1.0.0.4), the per-version file of 1.0.0.3 naming the patch p1.zvp (one
// folder, two files, version 1.0.0.4) and an empty one for 1.0.0.4, unless SiteOptions say
// otherwise (with a second patch: newest 1.0.0.5, the file of 1.0.0.4 naming p2.zvp with one more
// file, version 1.0.0.5, and an empty one for 1.0.0.5; a self-update puts the updater itself into
// both patches); the program folder holds ver.ini, ini/co.ini (spid 1001) and ini/updater.ini
// pointing at the peer.
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../foundation/temp_dir.h"
#include "../ready_line_process.h"
#include "foundation/md5_checksum.h"
#include "updater/cls_ini_file.h"
#include "platform/proc/process.h"
#include "patch_builder.h"
#include "test_files.h"

namespace zvtest {

struct SiteOptions {
  std::string localVersion = "1.0.0.3";
  std::string lowest;                   // lv of newinfo.xml
  bool wrongDigest = false;
  std::string patchLength;              // leng, when not the patch's own
  std::string urlPath = "/patches/p1.zvp";  // u1's path on the peer
  std::vector<std::string> serverArgs;  // faults of the peer
  int idleSeconds = 20;                 // a race's idle time-out
  std::string newInfo;                  // newinfo.xml when not the usual one
  std::string folder = "prog";          // the program folder, below the test's own
  std::string patchVersion = "1.0.0.4"; // [version] ver of the patch
  std::string des = "修正##新功能";      // des of the per-version file (UTF-8)
  bool offerAgain = false;              // the per-version file of 1.0.0.4 lists the same patch
  bool secondPatch = false;             // ... lists p2.zvp, to 1.0.0.5
  std::string secondVersion = "1.0.0.5"; // [version] of p2 (1.0.0.3: a rollback)
  bool selfUpdate = false;              // the patches hold the updater ("zorvane_update") too
  size_t bigFileBytes = 300000;         // the size of the patch's larger file
};

// The peer's fault that makes the patch's download slow enough to be stopped in its course
// (about 36 s for the whole patch; only the first answer is slow).
inline std::vector<std::string> SlowPatchDownload() { return {"--trickle", "/patches/p1.zvp=20000"}; }

inline std::string PatchData(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

class UpdateSite {
 public:
  // The updater's board may still show while its process ends: the next test on the display
  // starts once no program of the folder runs (a hang guard bounds the wait).
  ~UpdateSite() {
    if (prog.empty()) return;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
      bool running = false;
      for (const ProcessEntry& p : ListProcesses())
        running = running || ProcessExecutablePath(p.pid).rfind(prog + "/", 0) == 0;
      if (!running) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  // Builds both folders and starts the peer; false with the reason otherwise.
  bool Start(const SiteOptions& s, std::string* reason) {
    namespace fs = std::filesystem;
    prog = dir_.File(s.folder);
    site = dir_.File("site");
    const std::string pub = site + "/vemxml/publish/sp1001";
    fs::create_directories(prog + "/ini");
    fs::create_directories(pub + "/ver");
    fs::create_directories(site + "/patches");
    std::error_code ec;
    fs::copy_file(std::string(ZV_BIN_DIR) + "/zorvane_update", prog + "/zorvane_update", ec);
    fs::copy_file(std::string(ZV_BIN_DIR) + "/libCorbix.so", prog + "/libCorbix.so", ec);
    fs::copy_file(ZV_STANDIN_PATH, prog + "/Zorvane", ec);
    WriteBytes(prog + "/ver.ini", "[ver]\r\nver=" + s.localVersion + "\r\n");
    WriteBytes(prog + "/ini/co.ini", "[co]\r\ncoid=1001\r\nsppath=sp\r\n");
    fileA = PatchData(5000, 1);
    fileB = PatchData(s.bigFileBytes, 2);
    const std::string updater = s.selfUpdate ? ReadBytes(std::string(ZV_BIN_DIR) + "/zorvane_update") : "";
    PatchBuilder patch;
    patch.Version(s.patchVersion).Folder("data").File("data/a.txt", fileA).File("b.bin", fileB);
    if (s.selfUpdate) patch.File("zorvane_update", updater);
    patchBytes = patch.Build();
    WriteBytes(site + "/patches/p1.zvp", patchBytes);
    std::string md5 = s.wrongDigest ? std::string(32, '0')
                                    : GetBufferMd5(reinterpret_cast<const unsigned char*>(patchBytes.data()), patchBytes.size());
    WriteBytes(pub + "/newinfo.xml", !s.newInfo.empty() ? s.newInfo
                                     : "<newinfo v=\"" + (s.secondPatch ? s.secondVersion : "1.0.0.4") +
                                           "\" lv=\"" + s.lowest + "\" c=\"0123456789abcdef0123456789abcdef\"/>");
    std::vector<std::string> argv = {ZV_UPDATESERVER_PATH, "--root", site, "--record", dir_.File("record.jsonl")};
    argv.insert(argv.end(), s.serverArgs.begin(), s.serverArgs.end());
    std::string line;
    if (!server_.Start(argv, "ready", &line, reason)) return false;
    if (sscanf(line.c_str(), "ready http=%d binary=%d", &httpPort, &binaryPort) != 2) {
      *reason = "bad ready line: " + line;
      return false;
    }
    std::string length = s.patchLength.empty() ? std::to_string(patchBytes.size()) : s.patchLength;
    const std::string offer = Offer("p1.zvp", md5, length, s.des, s.urlPath);
    WriteBytes(pub + "/ver/1.0.0.3.xml", offer);
    WriteBytes(pub + "/ver/1.0.0.4.xml", s.offerAgain ? offer : "<ver n=\"0\"/>");
    if (s.secondPatch) {
      fileC = PatchData(7000, 3);
      PatchBuilder builder;
      builder.Version(s.secondVersion).Folder("data").File("data/c.txt", fileC);
      if (s.selfUpdate) builder.File("zorvane_update", updater);
      std::string second = builder.Build();
      WriteBytes(site + "/patches/p2.zvp", second);
      WriteBytes(pub + "/ver/1.0.0.4.xml",
                 Offer("p2.zvp", GetBufferMd5(reinterpret_cast<const unsigned char*>(second.data()), second.size()),
                       std::to_string(second.size()), "第二个补丁", "/patches/p2.zvp"));
      // (A rollback to 1.0.0.3 finds p1 offered there again.)
      const std::string secondFile = pub + "/ver/" + s.secondVersion + ".xml";
      if (!fs::exists(secondFile)) WriteBytes(secondFile, "<ver n=\"0\"/>");
    } else if (!s.patchVersion.empty() && !fs::exists(pub + "/ver/" + s.patchVersion + ".xml")) {
      // A patch to another version (a rollback) finds nothing more to install there.
      WriteBytes(pub + "/ver/" + s.patchVersion + ".xml", "<ver n=\"0\"/>");
    }
    localVersion = s.localVersion;
    WriteBytes(prog + "/ini/updater.ini", "[server]\r\nhost=127.0.0.1:" + std::to_string(httpPort) +
                                              "\r\nbinport=" + std::to_string(binaryPort) +
                                              "\r\nhome=about:blank\r\nidle=" + std::to_string(s.idleSeconds) + "\r\n");
    return true;
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(httpPort) + path; }
  // A per-version file offering one patch; the server's files are code page 936 text.
  std::string Offer(const std::string& name, const std::string& md5, const std::string& length,
                    const std::string& des, const std::string& path) const {
    return Cp936("<ver na=\"" + name + "\" c=\"" + md5 + "\" leng=\"" + length + "\" n=\"1\" des=\"" + des +
                 "\" u1=\"" + Url(path) + "\"/>");
  }
  std::string Record() const { return ReadBytes(dir_.File("record.jsonl")); }
  std::string DebugLog() const { return ReadBytes(prog + "/debug.log"); }
  std::string StandinLog() const { return ReadBytes(prog + "/standin.log"); }
  // The first patch's files in place (and the second's, for its version), "ver.ini" at `version`.
  bool Installed(const std::string& version = "1.0.0.4") const {
    return ReadBytes(prog + "/data/a.txt") == fileA && ReadBytes(prog + "/b.bin") == fileB &&
           (version != kSecondVersion || ReadBytes(prog + "/data/c.txt") == fileC) && InstalledVersion() == version;
  }
  // The folder as it was: none of the patch's files, "ver.ini" at the version it started with.
  bool Untouched() const {
    namespace fs = std::filesystem;
    return !fs::exists(prog + "/data") && !fs::exists(prog + "/b.bin") &&
           InstalledVersion() == localVersion;
  }
  std::string InstalledVersion() const { return Cls_IniFile(prog + "/ver.ini").GetIniKey("ver", "ver"); }
  // Waits (a hang guard only) until the file holds the text.
  static bool WaitFor(const std::string& file, const std::string& text, int seconds = 120) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds); std::chrono::steady_clock::now() < end;) {
      if (ReadBytes(file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  void StopServer() { server_.Stop(); }
  // The per-version file names the patch's own digest from now on.
  void ServeRightDigest() {
    std::string file = site + "/vemxml/publish/sp1001/ver/1.0.0.3.xml", offer = ReadBytes(file);
    size_t at = offer.find(std::string(32, '0'));
    if (at != std::string::npos)
      offer.replace(at, 32, GetBufferMd5(reinterpret_cast<const unsigned char*>(patchBytes.data()), patchBytes.size()));
    WriteBytes(file, offer);
  }
  // Ends the peer at once, as a server that goes down mid-answer.
  void KillServer() { server_.Kill(); }
  // The peer up again on the same ports, without faults.
  bool StartServerAgain(std::string* reason) {
    server_.Stop();
    std::string line;
    return server_.Start({ZV_UPDATESERVER_PATH, "--root", site, "--record", dir_.File("record.jsonl"), "--http-port",
                          std::to_string(httpPort), "--binary-port", std::to_string(binaryPort)},
                         "ready", &line, reason);
  }
  // The running working copies of the updater in the program folder.
  std::vector<ProcessPtr> Updaters() const {
    std::vector<ProcessPtr> out;
    for (const ProcessEntry& p : ListProcesses()) {
      std::string exe = ProcessExecutablePath(p.pid);
      if (exe == prog + "/zorvane_update" || exe == prog + "/zorvane_update.bin")
        if (ProcessPtr process = Process::Open(p.pid)) out.push_back(process);
    }
    return out;
  }

  static constexpr char kSecondVersion[] = "1.0.0.5";
  std::string prog, site, fileA, fileB, fileC, patchBytes, localVersion;
  int httpPort = 0, binaryPort = 0;

 private:
  TempDir dir_;
  ReadyLineProcess server_;
};

}  // namespace zvtest
