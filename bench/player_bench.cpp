// Player benchmark: real player processes (the program launched as the main window launches it)
// against the device peer's stream at 720x1280 (the size these figures are taken at), beside the
// streaming core alone in this process on the same stream in the same run. Printed: time from start
// to the first picture (the core: first decoded picture; the player: first picture on the screen,
// read back), the wait of a picture from the frame pipe to the end of its present (p50, p99, from
// the player's log), CPU seconds per second, PSS and RSS of one player; then the scale figures of
// 1, 4, 8 and 16 players on one peer: per player CPU, the pictures it showed per second and those
// it replaced (received but never shown), PSS and RSS, so that a starved player never looks cheap;
// and how busy the rest of the machine was meanwhile. Run it under xvfb-run. It measures, it never
// fails on a timing.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

#include "bench/process_figures.h"
#include "player/core/core_state.h"
#include "player/core/dpipe.h"
#include "player/core/video_picture.h"
#include "player/core/zv_api.h"
#include "tests/child_sanitizer.h"
#include "tests/player/window/player_session.h"

namespace {

using namespace pwtest;
using benchfig::CpuSeconds;
using benchfig::Median;
using benchfig::PrintRange;

const std::vector<std::string> kPeerPicture = {"--width", "720", "--height", "1280"};

struct Options {
  std::vector<int> scale{1, 4, 8, 16};
  int seconds = 10;  // the window over which CPU and memory are measured
  int runs = 3;
  int orientation = 0;  // the sessions' orientation: 1 shows the picture turned in portrait windows
};

double NowMs() { return static_cast<double>(MonotonicMs()); }

struct Figures {
  double firstMs = -1, cpuPerSec = -1, rssMb = -1, pssMb = -1, p50 = -1, p99 = -1;
  double shownPerSec = -1, replacedPerSec = -1;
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
  if (!peer.Start(kPeerPicture)) return f;
  const benchfig::Memory before = benchfig::MemoryOf("self");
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
    const benchfig::Memory after = benchfig::MemoryOf("self");
    f.rssMb = after.rssMb - before.rssMb;
    f.pssMb = after.pssMb - before.pssMb;
  }
  zv_stop();
  zv_deinit(context);
  peer.Stop();
  return f;
}

// --- player processes ----------------------------------------------------------------------

// What one player wrote to the log at its close: "picture latency p50 A ms p99 B ms, N shown,
// R replaced in S ms".
struct Summary {
  unsigned p50 = 0, p99 = 0, playingMs = 0;
  unsigned long long shown = 0, replaced = 0;
};

// The summaries in a player's log (one per session), and the renderer it drew with.
std::vector<Summary> Summaries(const ProgramFolder& folder, std::string* renderer) {
  std::vector<Summary> out;
  std::istringstream log(folder.Log());
  std::string line;
  while (std::getline(log, line)) {
    size_t at = line.find("picture latency p50 ");
    Summary s;
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "picture latency p50 %u ms p99 %u ms, %llu shown, %llu replaced in %u ms", &s.p50,
                    &s.p99, &s.shown, &s.replaced, &s.playingMs) == 5)
      out.push_back(s);
    at = line.find("video renderer: ");
    if (at != std::string::npos) *renderer = line.substr(at + 16);
  }
  return out;
}

// Where the machine's CPU went during a run's measured window, in cores.
struct Machine {
  double peer = -1, xServer = -1, rest = -1;  // rest: everything but the players, peer and X server
};

// n players on one peer: first picture on screen (n = 1), then per player CPU, memory and
// pictures shown and replaced.
std::vector<Figures> RunPlayers(const Options& o, int n, std::string* renderer, Machine* machine = nullptr) {
  std::vector<Figures> out;
  // A folder (and so a log) of its own for each player: its summary is its own.
  std::vector<std::unique_ptr<ProgramFolder>> folders;
  zvtest::DevicePeerRunner peer;
  if (!peer.Start(kPeerPicture)) return out;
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
    s.orientation = o.orientation;
    if (i == 0) first = s;
    auto folder = std::make_unique<ProgramFolder>();
    if (ProcessPtr p = LaunchPlayer(*folder, peer, s)) {
      players.push_back(p);
      folders.push_back(std::move(folder));
    }
  }
  double firstMs = -1;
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
    firstMs = NowMs() - start;
  }
  // Every player shows pictures: each one's session is playing.
  main.PumpUntil([&] { return CountMethod(peer, "PLAY") >= n; });
  main.PumpFor(2000);
  std::vector<double> cpu0;
  for (auto& p : players) cpu0.push_back(CpuSeconds(std::to_string(p->Pid())));
  const std::string peerPid = std::to_string(peer.Pid()), xPid = std::to_string(benchfig::XServerPid());
  const double peer0 = CpuSeconds(peerPid), x0 = CpuSeconds(xPid), busy0 = benchfig::MachineBusySeconds();
  main.PumpFor(o.seconds * 1000);
  if (machine) {
    machine->peer = (CpuSeconds(peerPid) - peer0) / o.seconds;
    machine->xServer = x0 >= 0 ? (CpuSeconds(xPid) - x0) / o.seconds : -1;
    double playersCpu = 0;
    for (size_t i = 0; i < players.size(); ++i)
      playersCpu += (CpuSeconds(std::to_string(players[i]->Pid())) - cpu0[i]) / o.seconds;
    // Read a moment apart from the processes' own figures: a small negative rest is nothing.
    machine->rest = std::max(0.0, (benchfig::MachineBusySeconds() - busy0) / o.seconds - machine->peer -
                                      std::max(0.0, machine->xServer) - playersCpu);
  }
  for (size_t i = 0; i < players.size(); ++i) {
    const std::string pid = std::to_string(players[i]->Pid());
    Figures f;
    f.firstMs = firstMs;
    f.cpuPerSec = (CpuSeconds(pid) - cpu0[i]) / o.seconds;
    const benchfig::Memory m = benchfig::MemoryOf(pid);
    f.rssMb = m.rssMb;
    f.pssMb = m.pssMb;
    out.push_back(f);
  }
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
  for (size_t i = 0; i < out.size(); ++i) {
    const std::vector<Summary> summaries = Summaries(*folders[i], renderer);
    if (summaries.empty()) continue;
    const Summary& s = summaries.back();
    const double seconds = s.playingMs / 1000.0;
    out[i].p50 = s.p50;
    out[i].p99 = s.p99;
    if (seconds > 0) {
      out[i].shownPerSec = static_cast<double>(s.shown) / seconds;
      out[i].replacedPerSec = static_cast<double>(s.replaced) / seconds;
    }
  }
  return out;
}

// The figures of every player of every run with n players, and the machine's of every run.
struct Scale {
  int players = 0;
  std::vector<Figures> figures;
  std::vector<Machine> machine;
};

void PrintScale(const std::vector<Scale>& scale) {
  std::printf("players on one peer, per player (min / median / max over the players of every run):\n");
  std::printf("  %7s %20s %20s %20s %20s %20s %18s %9s %18s\n", "players", "CPU s/s", "shown /s", "replaced /s",
              "PSS MB", "RSS MB", "p50 / worst p99 ms", "min shown", "peer / X / rest");
  for (const Scale& sc : scale) {
    auto column = [&](double Figures::*field) {
      std::vector<double> v;
      for (const Figures& f : sc.figures) v.push_back(f.*field);
      v = benchfig::Valid(v);
      char text[64];
      if (v.empty()) std::snprintf(text, sizeof text, "n/a");
      else std::snprintf(text, sizeof text, "%6.2f%7.2f%7.2f", v.front(), v[v.size() / 2], v.back());
      return std::string(text);
    };
    double worstShare = 2, worstP99 = -1;
    std::vector<double> p50;
    for (const Figures& f : sc.figures) {
      if (f.shownPerSec >= 0 && f.shownPerSec + f.replacedPerSec > 0)
        worstShare = std::min(worstShare, f.shownPerSec / (f.shownPerSec + f.replacedPerSec));
      worstP99 = std::max(worstP99, f.p99);
      p50.push_back(f.p50);
    }
    char latency[32], share[16], other[48];
    std::snprintf(latency, sizeof latency, "%.0f / %.0f", Median(p50), worstP99);
    if (worstShare <= 1) std::snprintf(share, sizeof share, "%.1f%%", worstShare * 100);
    else std::snprintf(share, sizeof share, "n/a");
    std::vector<double> peer, x, rest;
    for (const Machine& m : sc.machine) peer.push_back(m.peer), x.push_back(m.xServer), rest.push_back(m.rest);
    std::snprintf(other, sizeof other, "%.1f / %.1f / %.1f", Median(peer), Median(x), Median(rest));
    std::printf("  %7d %20s %20s %20s %20s %20s %18s %9s %18s\n", sc.players, column(&Figures::cpuPerSec).c_str(),
                column(&Figures::shownPerSec).c_str(), column(&Figures::replacedPerSec).c_str(),
                column(&Figures::pssMb).c_str(), column(&Figures::rssMb).c_str(), latency, share, other);
  }
}

std::vector<int> ParseList(const char* text) {
  std::vector<int> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (std::atoi(item.c_str()) > 0) out.push_back(std::atoi(item.c_str()));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* program = getenv(kExecPlayerVariable)) {
    execv(program, argv);
    return 127;
  }
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--players")) o.scale = ParseList(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seconds")) o.seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--runs")) o.runs = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--orientation")) o.orientation = std::atoi(argv[i + 1]) != 0;
  }
  if (!XScreen().Ok()) {
    std::fprintf(stderr, "player_bench: no X display (run it under xvfb-run)\n");
    return 2;
  }
  setenv("LSAN_OPTIONS", zvtest::LeakSuppressionsOption().c_str(), 0);
  const double loadBefore = benchfig::LoadAverage();
  std::string renderer = "unknown";
  std::vector<double> coreFirst, coreCpu, coreRss, corePss, playerFirst, playerCpu, playerRss, playerPss, p50, p99,
      shown, replaced;
  for (int run = 0; run < o.runs; ++run) {
    // Alternate which side goes first.
    Figures c, p;
    std::vector<Figures> one;
    if (run % 2 == 0) {
      c = RunCore(o);
      one = RunPlayers(o, 1, &renderer);
    } else {
      one = RunPlayers(o, 1, &renderer);
      c = RunCore(o);
    }
    if (!one.empty()) p = one.front();
    coreFirst.push_back(c.firstMs), coreCpu.push_back(c.cpuPerSec), coreRss.push_back(c.rssMb);
    corePss.push_back(c.pssMb);
    playerFirst.push_back(p.firstMs), playerCpu.push_back(p.cpuPerSec), playerRss.push_back(p.rssMb);
    playerPss.push_back(p.pssMb), p50.push_back(p.p50), p99.push_back(p.p99);
    shown.push_back(p.shownPerSec), replaced.push_back(p.replacedPerSec);
  }
  std::vector<Scale> scale;
  for (int n : o.scale) {
    scale.push_back(Scale{n, {}, {}});
    for (int run = 0; run < o.runs; ++run) {
      Machine m;
      std::vector<Figures> f = RunPlayers(o, n, &renderer, &m);
      scale.back().figures.insert(scale.back().figures.end(), f.begin(), f.end());
      scale.back().machine.push_back(m);
    }
  }
  std::printf("player_bench: device peer 720x1280 30 fps over RTSP/TCP, %s windows, %d runs, %d s windows, video "
              "renderer %s\n",
              o.orientation ? "portrait (picture turned)" : "landscape", o.runs, o.seconds, renderer.c_str());
  std::printf("machine: %ld cores, load average %.1f before and %.1f after\n", benchfig::Cores(), loadBefore,
              benchfig::LoadAverage());
  std::printf("core alone (in this process, one copy of each picture):\n");
  PrintRange("start to first decoded picture", coreFirst, "ms");
  PrintRange("CPU", coreCpu, "s/s");
  PrintRange("PSS added", corePss, "MB");
  PrintRange("RSS added", coreRss, "MB");
  std::printf("one player process (window, sound, monitor):\n");
  PrintRange("start to first picture on screen", playerFirst, "ms");
  PrintRange("pipe to end of present p50", p50, "ms");
  PrintRange("pipe to end of present p99", p99, "ms");
  PrintRange("pictures shown", shown, "/s");
  PrintRange("pictures replaced", replaced, "/s");
  PrintRange("CPU", playerCpu, "s/s");
  PrintRange("PSS", playerPss, "MB");
  PrintRange("RSS", playerRss, "MB");
  std::printf("ratios player / core (medians): first picture %s, CPU %s\n",
              benchfig::Ratio(Median(playerFirst), Median(coreFirst)).c_str(),
              benchfig::Ratio(Median(playerCpu), Median(coreCpu)).c_str());
  PrintScale(scale);
  std::printf("  (cores busy meanwhile, medians over the runs: the device peer with one encoder per session, the X\n"
              "   server, and the rest of the machine)\n");
  return 0;
}
