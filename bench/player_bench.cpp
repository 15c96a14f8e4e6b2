// Player benchmark: real player processes (the program launched as the main window launches
// it) against the device peer's default stream, beside the streaming core alone in this process
// on the same stream in the same run. Printed: time from start to the first picture (the core:
// first decoded picture; the player: first picture on the screen, read back), the wait of a
// picture from the frame pipe to its present (p50, p99, from the player's log), CPU seconds per
// second and resident memory of one player, and of 16 players at once on one peer. Run it under
// xvfb-run. It measures, it never fails on a timing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "player/core/core_state.h"
#include "player/core/dpipe.h"
#include "player/core/video_picture.h"
#include "player/core/zv_api.h"
#include "tests/player/window/player_session.h"

namespace {

using namespace pwtest;

struct Options {
  int players = 16;
  int seconds = 10;  // the window over which CPU and memory are measured
  int runs = 3;
};

double NowMs() { return static_cast<double>(MonotonicMs()); }

// User plus system CPU seconds and resident megabytes of a process ("self" or a pid).
double CpuSeconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double StatusMb(const std::string& pid, const char* key) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
  return -1;
}

struct Figures {
  double firstMs = -1, cpuPerSec = -1, rssMb = -1, p50 = -1, p99 = -1;
};

// --- the core alone ------------------------------------------------------------------------

std::atomic<double> g_firstPicture{-1};
std::vector<uint8_t> g_scratch;

int CoreCallback(int event, const void* data, int) {
  if (event == ZV_EVENT_VIDEO_FORMAT && g_firstPicture.load() < 0) g_firstPicture = NowMs();
  if (event == ZV_EVENT_AUDIO_OPEN) return 1;
  if (event != ZV_EVENT_VIDEO_FRAME) return 0;
  const int channel = static_cast<int>(reinterpret_cast<intptr_t>(data));
  dpipe* pipe = channel == 0 ? core_state()->video_pipe[0].load() : nullptr;
  dpipe_buffer* buffer = pipe ? dpipe_try_load_data(pipe) : nullptr;
  if (!buffer) return 0;
  // One copy of the planes, as the player's upload makes.
  const auto* p = static_cast<const VideoPicture*>(buffer->pointer);
  const size_t luma = static_cast<size_t>(p->width) * p->height;
  g_scratch.resize(luma * 3 / 2);
  std::memcpy(g_scratch.data(), p->data[0], luma);
  std::memcpy(g_scratch.data() + luma, p->data[1], luma / 4);
  std::memcpy(g_scratch.data() + luma + luma / 4, p->data[2], luma / 4);
  dpipe_put_free(pipe, buffer);
  return 0;
}

Figures RunCore(const Options& o) {
  Figures f;
  zvtest::DevicePeerRunner peer;
  if (!peer.Start({})) return f;
  const double rss0 = StatusMb("self", "VmRSS:");
  zv_context* context = zv_init(CoreCallback);
  if (!context) return f;
  zv_setoption("rtsp_over_tcp", "1");
  g_firstPicture = -1;
  const double start = NowMs();
  if (zv_start(peer.RtspUrl().c_str(), nullptr) == 0) {
    while (g_firstPicture.load() < 0 && NowMs() - start < 30000) Sleep(5);
    if (g_firstPicture.load() >= 0) f.firstMs = g_firstPicture.load() - start;
    const double cpu0 = CpuSeconds("self");
    Sleep(static_cast<uint32_t>(o.seconds) * 1000);
    f.cpuPerSec = (CpuSeconds("self") - cpu0) / o.seconds;
    f.rssMb = StatusMb("self", "VmRSS:") - rss0;
  }
  zv_stop();
  zv_deinit(context);
  peer.Stop();
  return f;
}

// --- player processes ----------------------------------------------------------------------

// The summaries the players wrote to the folder's log, as (p50, p99) pairs.
std::vector<std::pair<double, double>> Latencies(const ProgramFolder& folder) {
  std::vector<std::pair<double, double>> out;
  std::istringstream log(folder.Log());
  std::string line;
  while (std::getline(log, line)) {
    size_t at = line.find("picture latency p50 ");
    unsigned p50 = 0, p99 = 0;
    if (at != std::string::npos && std::sscanf(line.c_str() + at, "picture latency p50 %u ms p99 %u ms", &p50, &p99) == 2)
      out.emplace_back(p50, p99);
  }
  return out;
}

// n players on one peer: first picture on screen (n = 1), CPU and memory per player.
Figures RunPlayers(const Options& o, int n) {
  Figures f;
  ProgramFolder folder;
  zvtest::DevicePeerRunner peer;
  if (!peer.Start({})) return f;
  MainWindow main;
  XScreen screen;
  std::vector<ProcessPtr> players;
  static int counter = 0;
  SessionParams first;
  const double start = NowMs();
  for (int i = 0; i < n; ++i) {
    SessionParams s;
    s.deviceId = "bench-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    s.name = s.deviceId;
    if (i == 0) first = s;
    if (ProcessPtr p = LaunchPlayer(folder, peer, s)) players.push_back(p);
  }
  if (n == 1) {
    Window w = 0;
    main.PumpUntil([&] { return (w = screen.Find(first.name)) != 0; });
    main.PumpUntil([&] {
      RECT client{};
      if (!w || !screen.Geometry(w, &client)) return false;
      RECT m = MediaRectIn(RectWidth(client), RectHeight(client));
      RECT media{client.left + m.left, client.top + m.top, client.left + m.right, client.top + m.bottom};
      return CheckPicture(screen, media).Looks();
    });
    f.firstMs = NowMs() - start;
  }
  // Every player shows pictures: each one's session is playing.
  main.PumpUntil([&] { return CountMethod(peer, "PLAY") >= n; });
  main.PumpFor(2000);
  double cpu0 = 0;
  for (auto& p : players) cpu0 += CpuSeconds(std::to_string(p->Pid()));
  main.PumpFor(o.seconds * 1000);
  double cpu1 = 0, rss = 0;
  for (auto& p : players) {
    cpu1 += CpuSeconds(std::to_string(p->Pid()));
    rss += StatusMb(std::to_string(p->Pid()), "VmRSS:");
  }
  f.cpuPerSec = (cpu1 - cpu0) / o.seconds / std::max<size_t>(1, players.size());
  f.rssMb = rss / std::max<size_t>(1, players.size());
  // Closed as a user closes them, so that each writes its figures to the log.
  main.PumpUntil([&] { return main.allRegistered.size() >= players.size(); });
  for (HWND h : main.allRegistered) PostMessage(h, WM_CLOSE, 0, 0);
  main.PumpUntil([&] {
    for (auto& p : players)
      if (p->Wait(0) != WaitResult::Signaled) return false;
    return true;
  });
  for (auto& p : players)
    if (p->Wait(0) != WaitResult::Signaled) p->Terminate();
  peer.Stop();
  std::vector<std::pair<double, double>> lat = Latencies(folder);
  if (!lat.empty()) {
    std::vector<double> p50, p99;
    for (auto& [a, b] : lat) p50.push_back(a), p99.push_back(b);
    std::sort(p50.begin(), p50.end());
    std::sort(p99.begin(), p99.end());
    f.p50 = p50[p50.size() / 2];
    f.p99 = p99.back();
  }
  return f;
}

double Median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void PrintRange(const char* name, std::vector<double> v, const char* unit) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
  if (v.empty()) {
    std::printf("  %-34s n/a\n", name);
    return;
  }
  std::sort(v.begin(), v.end());
  std::printf("  %-34s min %8.2f  median %8.2f  max %8.2f %s\n", name, v.front(), v[v.size() / 2], v.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* program = getenv(kExecPlayerVariable)) {
    execv(program, argv);
    return 127;
  }
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--players")) o.players = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--seconds")) o.seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--runs")) o.runs = std::max(1, std::atoi(argv[i + 1]));
  }
  if (!XScreen().Ok()) {
    std::fprintf(stderr, "player_bench: no X display (run it under xvfb-run)\n");
    return 2;
  }
  setenv("LSAN_OPTIONS", "suppressions=" ZV_SOURCE_DIR "/tests/lsan.supp", 0);
  std::vector<double> coreFirst, coreCpu, coreRss, playerFirst, playerCpu, playerRss, p50, p99;
  for (int run = 0; run < o.runs; ++run) {
    // Alternate which side goes first.
    Figures c, p;
    if (run % 2 == 0) {
      c = RunCore(o);
      p = RunPlayers(o, 1);
    } else {
      p = RunPlayers(o, 1);
      c = RunCore(o);
    }
    coreFirst.push_back(c.firstMs), coreCpu.push_back(c.cpuPerSec), coreRss.push_back(c.rssMb);
    playerFirst.push_back(p.firstMs), playerCpu.push_back(p.cpuPerSec), playerRss.push_back(p.rssMb);
    p50.push_back(p.p50), p99.push_back(p.p99);
  }
  Figures many = RunPlayers(o, o.players);
  std::printf("player_bench: device peer 720x1280 30 fps over RTSP/TCP, %d runs, %d s windows\n", o.runs, o.seconds);
  std::printf("core alone (in this process, one copy of each picture):\n");
  PrintRange("start to first decoded picture", coreFirst, "ms");
  PrintRange("CPU", coreCpu, "s/s");
  PrintRange("resident memory added", coreRss, "MB");
  std::printf("one player process (window, sound, monitor):\n");
  PrintRange("start to first picture on screen", playerFirst, "ms");
  PrintRange("pipe to present p50", p50, "ms");
  PrintRange("pipe to present p99", p99, "ms");
  PrintRange("CPU", playerCpu, "s/s");
  PrintRange("resident memory", playerRss, "MB");
  std::printf("ratios player / core (medians): first picture %.2f, CPU %.2f\n",
              Median(coreFirst) > 0 ? Median(playerFirst) / Median(coreFirst) : -1,
              Median(coreCpu) > 0 ? Median(playerCpu) / Median(coreCpu) : -1);
  std::printf("%d players at once on one peer (per player):\n", o.players);
  std::printf("  %-34s %8.2f s/s (%.2f x one player)\n", "CPU", many.cpuPerSec,
              Median(playerCpu) > 0 ? many.cpuPerSec / Median(playerCpu) : -1);
  std::printf("  %-34s %8.2f MB\n", "resident memory", many.rssMb);
  std::printf("  %-34s p50 %.0f ms, worst p99 %.0f ms\n", "pipe to present", many.p50, many.p99);
  return 0;
}
