// Patch download: the update engine fetching a 64 MB patch from the update server peer on
// loopback (state 3: race, body pieces written in place), against libcurl fetching the same file
// into a file in this process, and the curl tool as a second reference whose process start is its
// own cost. Wall time and CPU seconds of this process (children for the tool); the runs alternate
// which side goes first; min / median / max over the runs and the ratio of the medians.
//   update_download_bench [--runs N] [--megabytes N] [--curl PATH]
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "platform/win/messages.h"
#include "tests/ready_line_process.h"
#include "updater/app_path.h"
#include "updater/update_engine.h"

namespace fs = std::filesystem;

namespace {

// Adds user and system time, seconds plus microseconds over 1e6. With RUSAGE_CHILDREN, getrusage
// counts only children that have ended and been waited for.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Times are in seconds. ok stays false unless the run finished, and main keeps only samples that
// are ok.
struct Sample {
  double wall = 0, cpu = 0;
  bool ok = false;
};

// Notes when state 3 begins and when the bar is full, and stops the run there.
class TimingBoard : public UpdaterWindow {
 public:
  // Gives the engine a window handle whose messages are all answered with 0, so no UI is drawn
  // during the run.
  explicit TimingBoard(UpdateEngine& e) : e_(e) { hwnd_ = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }); }
  ~TimingBoard() override { DestroyWindow(hwnd_); }
  HWND Handle() const override { return hwnd_; }
  void Show() override {}
  void Hide() override {}
  bool IsVisible() const override { return true; }
  void SetNetText(const std::string&) override {}
  // Used as the signal that the engine moved on. The first call seen while ProcType() is 3 records
  // the start. Later calls change nothing, because startMs is no longer 0.
  void SetVersionText(const std::string&) override {
    if (e_.ProcType() == 3 && !startMs) {
      startMs = MonotonicMs();
      startCpu = CpuSeconds(RUSAGE_SELF);
    }
  }
  void ShowLabels() override {}
  // The end is taken once, only after a start and while still in state 3, when the fraction
  // reaches 1. A nonzero endMs also stops RunEngine's loop.
  void SetBarFraction(float f) override {
    if (f >= 1 && startMs && !endMs && e_.ProcType() == 3) {
      endMs = MonotonicMs();
      endCpu = CpuSeconds(RUSAGE_SELF);
    }
  }
  void ShowMessage(const std::string& text, const std::string&) override { fprintf(stderr, "message: %s\n", text.c_str()); }
  void CloseAll() override { closed = true; }

  // Read directly by RunEngine. A value of 0 means the event has not been seen yet.
  uint64_t startMs = 0, endMs = 0;
  double startCpu = 0, endCpu = 0;
  bool closed = false;

 private:
  UpdateEngine& e_;
  HWND hwnd_;
};

// Each run begins without the previous run's patch folder. Time spent loading the configuration
// and starting up falls before startMs, so only state 3 up to a full bar is measured.
Sample RunEngine(const std::string& prog) {
  fs::remove_all(prog + "/patch");
  SetAppPath(prog);
  UpdaterGlobals g;
  UpdateEngine engine(g, ReadUpdateConfig());
  TimingBoard board(engine);
  engine.SetWindow(&board);
  engine.Load();
  engine.InitDownloadData();
  engine.StartDownload();
  // Pumps messages in waits of up to 100 ms until the bar is full, the engine ends, or 300 s have
  // passed.
  for (uint64_t end = MonotonicMs() + 300000; !board.endMs && !engine.Ended() && MonotonicMs() < end;) {
    WaitMessage(100);
    PumpMessages();
  }
  Sample s;
  // If the end was never seen, wall and cpu are meaningless, but ok is false, so main drops them.
  s.ok = board.endMs != 0;
  s.wall = (board.endMs - board.startMs) / 1000.0;
  s.cpu = board.endCpu - board.startCpu;
  return s;
}

// libcurl treats a return smaller than size*n as a write error, so a failed fwrite makes
// curl_easy_perform fail and ok false.
size_t WriteToFile(char* data, size_t size, size_t n, void* file) { return fwrite(data, size, n, static_cast<FILE*>(file)); }

// The timed span covers only the transfer and fclose. The 300 s limit matches the engine's wait.
Sample RunLibcurl(const std::string& url, const std::string& out) {
  Sample s;
  FILE* f = fopen(out.c_str(), "wb");
  if (!f) return s;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
  uint64_t t0 = MonotonicMs();
  double c0 = CpuSeconds(RUSAGE_SELF);
  s.ok = curl_easy_perform(c) == CURLE_OK;
  fclose(f);
  s.wall = (MonotonicMs() - t0) / 1000.0;
  s.cpu = CpuSeconds(RUSAGE_SELF) - c0;
  curl_easy_cleanup(c);
  return s;
}

// Unlike the libcurl run, the timed span here starts before Spawn, so process start counts. -s
// keeps progress output off the terminal.
Sample RunCurlTool(const std::string& curl, const std::string& url, const std::string& out) {
  Sample s;
  SpawnOptions o;
  o.program = curl;
  o.argv = {curl, "-s", "-o", out, url};
  double c0 = CpuSeconds(RUSAGE_CHILDREN);
  uint64_t t0 = MonotonicMs();
  ProcessPtr p = Spawn(o);
  if (!p) return s;
  p->Wait(300000);
  int code = -1;
  s.ok = p->ExitCode(&code) && code == 0;
  s.wall = (MonotonicMs() - t0) / 1000.0;
  s.cpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
  return s;
}

// Sorts its own copy and prints nothing for an empty list. For an even count, index size/2 is the
// upper of the two middle values, e.g. 3 of {1,2,3,4}.
void Print(const char* name, std::vector<double> v, const char* unit) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return;
  printf("  %-28s min %7.3f  median %7.3f  max %7.3f %s\n", name, v.front(), v[v.size() / 2], v.back(), unit);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// Options come in name/value pairs; a trailing name without a value is ignored, and counts below 1
// become 1.
int main(int argc, char** argv) {
  int runs = 5, megabytes = 64;
  std::string curlTool = "/usr/bin/curl";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--runs") runs = std::max(1, atoi(argv[i + 1]));
    else if (a == "--megabytes") megabytes = std::max(1, atoi(argv[i + 1]));
    else if (a == "--curl") curlTool = argv[i + 1];
  }
  fs::path dir = fs::temp_directory_path() / ("zv_update_bench_" + std::to_string(GetCurrentProcessId()));
  std::string prog = (dir / "prog").string(), site = (dir / "site").string();
  fs::create_directories(prog + "/ini");
  fs::create_directories(site + "/vemxml/publish/ver");
  fs::create_directories(site + "/patches");
  {
    // The file is megabytes blocks of 1 MiB from a linear congruential step, taking bits 16 and up
    // of each state. The seed carries across blocks, so every run serves the same bytes.
    std::ofstream patch(site + "/patches/big.zvp", std::ios::binary);
    std::string block(1 << 20, '\0');
    uint32_t seed = 7;
    for (int m = 0; m < megabytes; ++m) {
      for (char& c : block) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
      patch.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  // Must equal the bytes written above, e.g. 64 << 20 = 67108864. It goes into the leng attribute.
  size_t length = static_cast<size_t>(megabytes) << 20;
  zvtest::ReadyLineProcess server;
  std::string line, reason;
  if (!server.Start({ZV_UPDATESERVER_PATH, "--root", site}, "ready", &line, &reason)) {
    fprintf(stderr, "update server: %s\n", reason.c_str());
    return 1;
  }
  int http = 0, binary = 0;
  // If the ready line does not parse, the ports stay 0.
  sscanf(line.c_str(), "ready http=%d binary=%d", &http, &binary);
  std::string url = "http://127.0.0.1:" + std::to_string(http) + "/patches/big.zvp";
  std::ofstream(site + "/vemxml/publish/newinfo.xml") << "<n v=\"1.0.0.4\" lv=\"\" c=\"\"/>";
  std::ofstream(site + "/vemxml/publish/ver/1.0.0.3.xml")
      << "<v na=\"big.zvp\" c=\"00000000000000000000000000000000\" leng=\"" << length << "\" n=\"1\" u1=\"" << url << "\"/>";
  std::ofstream(prog + "/ver.ini") << "[ver]\nver=1.0.0.3\n";
  std::ofstream(prog + "/ini/updater.ini") << "[server]\nhost=127.0.0.1:" << http << "\nbinport=" << binary
                                           << "\nhome=about:blank\n";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bool tool = fs::exists(curlTool);
  std::vector<double> ew, ec, lw, lc, tw, tc;
  for (int r = 0; r < runs; ++r) {
    auto engineRun = [&] {
      Sample s = RunEngine(prog);
      if (s.ok) ew.push_back(s.wall), ec.push_back(s.cpu);
      else fprintf(stderr, "engine run %d did not finish\n", r);
    };
    auto curlRun = [&] {
      Sample s = RunLibcurl(url, (dir / "curl.out").string());
      if (s.ok) lw.push_back(s.wall), lc.push_back(s.cpu);
    };
    // Even runs start with the engine and odd runs with libcurl, so warm-cache effects fall on
    // both sides.
    if (r % 2 == 0) engineRun(), curlRun();
    else curlRun(), engineRun();
    // The curl tool always runs last in a run, and only if its path exists.
    if (tool) {
      Sample s = RunCurlTool(curlTool, url, (dir / "tool.out").string());
      if (s.ok) tw.push_back(s.wall), tc.push_back(s.cpu);
    }
  }
  printf("patch download, %d MB over loopback, %d runs\n", megabytes, runs);
  Print("update engine wall", ew, "s");
  Print("update engine cpu", ec, "s");
  Print("libcurl wall", lw, "s");
  Print("libcurl cpu", lc, "s");
  if (tool) {
    Print("curl tool wall (with start)", tw, "s");
    Print("curl tool cpu", tc, "s");
  }
  // Ratios are printed only when both sides have samples and the divisor is above 0. The cpu ratio
  // shows 0 if libcurl's median cpu is 0.
  if (!lw.empty() && !ew.empty() && Median(lw) > 0)
    printf("  ratio engine/libcurl: wall %.2f, cpu %.2f\n", Median(ew) / Median(lw), Median(lc) > 0 ? Median(ec) / Median(lc) : 0.0);
  if (!tw.empty() && !ew.empty() && Median(tw) > 0) printf("  ratio engine/curl tool: wall %.2f\n", Median(ew) / Median(tw));
  curl_global_cleanup();
  server.Stop();
  std::error_code err;
  // Passing an error_code means a failed removal does not throw at exit.
  fs::remove_all(dir, err);
  return 0;
}
