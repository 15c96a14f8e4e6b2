// The player beside ffplay, a plain video player tuned for low delay, on the same stream, the
// same picture area and the same display, in the same run: the device peer writes each picture's
// number into its pixels (--stamp-pictures) and records when it sent it; this program reads the
// number off the screen every half millisecond, so both sides are timed by what reaches the
// screen. Printed per
// side (min / median / max over the runs) and as ratios player / ffplay: CPU seconds per second
// of playing, start to first picture on screen, send-to-screen latency p50 and p99 (pictures
// paired by their number), pictures shown per second, PSS and RSS, and how busy the rest of the
// machine was meanwhile. The sides alternate which goes first. Run it under xvfb-run; it
// measures, it never fails on a timing.
//
//   ffplay_bench [--runs N] [--seconds N] [--ffplay PATH] [--ffplay-software]
//
// --ffplay-software adds ffplay drawing with SDL's software renderer (straight into the window's
// image) as a third side, the renderer the player takes where OpenGL runs on the processor.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "bench/process_figures.h"
#include "peers/device/picture_stamp.h"
#include "tests/child_sanitizer.h"
#include "tests/player/window/player_session.h"

namespace {

using namespace pwtest;
using benchfig::Median;
using benchfig::PrintRange;

struct Options {
  int runs = 5;
  int seconds = 10;
  std::string ffplay = "/usr/bin/ffplay";
  bool ffplaySoftware = false;
};

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
double NowMs() { return static_cast<double>(NowUs()) / 1000.0; }

struct Figures {
  double firstMs = -1, cpuPerSec = -1, shownPerSec = -1, p50 = -1, p99 = -1, pssMb = -1, rssMb = -1;
  double otherCores = -1;
};

// The peer's pictures; each side stretches them over its area, as the player does.
constexpr int kPictureWidth = 720, kPictureHeight = 1280;

// The number stamped into the picture shown stretched over `area` (picture_stamp.h: a row of
// blocks and below it the same bits inverted), -1 when it cannot be read.
int64_t ReadStamp(XScreen& screen, const RECT& area) {
  const double sx = static_cast<double>(RectWidth(area)) / kPictureWidth,
               sy = static_cast<double>(RectHeight(area)) / kPictureHeight;
  auto x = [&](int px) { return static_cast<long>((px + 0.5) * sx); };
  auto y = [&](int py) { return static_cast<long>((py + 0.5) * sy); };
  const long top = y(kStampBlock / 2), bottom = y(kStampBlock + kStampBlock / 2);
  const RECT rows{area.left, area.top + top, area.left + x(kStampBits * kStampBlock) + 1, area.top + bottom + 1};
  const std::vector<uint32_t> px = screen.Capture(rows);
  const long width = RectWidth(rows);
  if (px.size() != static_cast<size_t>(width * RectHeight(rows))) return -1;
  auto luma = [&](long col, long row) {
    const uint32_t p = px[static_cast<size_t>(row * width + col)];
    return static_cast<int>(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3;
  };
  int64_t n = 0;
  for (int bit = 0; bit < kStampBits; ++bit) {
    const long col = x(bit * kStampBlock + kStampBlock / 2);
    const int one = luma(col, 0), zero = luma(col, bottom - top);
    if (one - zero > 64) n |= int64_t{1} << bit;
    else if (zero - one <= 64) return -1;
  }
  return n;
}

// Watches the area for `seconds`: CPU of the process, the pictures that reached the screen and
// when, paired with the peer's send times by picture number.
void Measure(XScreen& screen, const RECT& area, int pid, const zvtest::DevicePeerRunner& peer, int seconds,
             const std::function<void()>& pump, Figures* f) {
  const std::string id = std::to_string(pid);
  const double cpu0 = benchfig::CpuSeconds(id), busy0 = benchfig::MachineBusySeconds();
  const int64_t t0 = NowUs(), end = t0 + static_cast<int64_t>(seconds) * 1000000;
  std::vector<std::pair<int64_t, int64_t>> seen;  // number, first seen (us)
  int64_t last = -1;
  int64_t nextPump = t0;
  for (int64_t now = t0; now < end; now = NowUs()) {
    const int64_t n = ReadStamp(screen, area);
    if (n >= 0 && n != last) {
      seen.emplace_back(n, NowUs());
      last = n;
    }
    if (now >= nextPump) {
      pump();
      nextPump = now + 20000;
    }
    usleep(500);
  }
  const double elapsed = static_cast<double>(NowUs() - t0) / 1e6;
  f->cpuPerSec = (benchfig::CpuSeconds(id) - cpu0) / elapsed;
  f->otherCores = (benchfig::MachineBusySeconds() - busy0) / elapsed - f->cpuPerSec;
  f->shownPerSec = static_cast<double>(seen.size()) / elapsed;
  const benchfig::Memory m = benchfig::MemoryOf(id);
  f->pssMb = m.pssMb;
  f->rssMb = m.rssMb;
  // Paired by the picture's own number (one session per peer).
  std::map<int64_t, int64_t> sent;
  for (const Json::Value& v : peer.Records("picture_sent")) sent[v.get("n", 0).asInt64()] = v.get("us", 0).asInt64();
  std::vector<double> latency;
  for (const auto& [n, at] : seen) {
    auto it = sent.find(n);
    if (it != sent.end() && it->second <= at) latency.push_back(static_cast<double>(at - it->second) / 1000.0);
  }
  f->p50 = benchfig::Percentile(latency, 0.5);
  f->p99 = benchfig::Percentile(latency, 0.99);
}

zvtest::DevicePeerRunner* StartPeer(std::unique_ptr<zvtest::DevicePeerRunner>* peer) {
  *peer = std::make_unique<zvtest::DevicePeerRunner>();
  return (*peer)->Start({"--stamp-pictures", "--record-pictures", "--width", std::to_string(kPictureWidth), "--height",
                         std::to_string(kPictureHeight)})
             ? peer->get()
             : nullptr;
}

// The player as the main window launches it.
Figures RunPlayer(const Options& o, XScreen& screen) {
  Figures f;
  std::unique_ptr<zvtest::DevicePeerRunner> owner;
  zvtest::DevicePeerRunner* peer = StartPeer(&owner);
  if (!peer) return f;
  ProgramFolder folder;
  MainWindow main;
  static int counter = 0;
  SessionParams s;
  s.deviceId = "ffbench-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  s.name = s.deviceId;
  const double start = NowMs();
  ProcessPtr p = LaunchPlayer(folder, *peer, s);
  if (!p) return f;
  Window w = 0;
  RECT media{};
  main.PumpUntil([&] { return (w = screen.Find(s.name)) != 0; });
  main.PumpUntil([&] {
    RECT client{};
    if (!w || !screen.Geometry(w, &client)) return false;
    RECT m = MediaRectIn(RectWidth(client), RectHeight(client));
    media = RECT{client.left + m.left, client.top + m.top, client.left + m.right, client.top + m.bottom};
    return CheckPicture(screen, media).Looks();
  });
  f.firstMs = NowMs() - start;
  main.PumpFor(2000);
  Measure(screen, media, p->Pid(), *peer, o.seconds, [&] { main.Pump(); }, &f);
  main.PumpUntil([&] { return main.registered != 0; });
  PostMessage(main.registered, WM_CLOSE, 0, 0);
  main.PumpUntil([&] { return p->Wait(0) == WaitResult::Signaled; });
  if (p->Wait(0) != WaitResult::Signaled) p->Terminate();
  peer->Stop();
  return f;
}

// ffplay on the same stream, its picture stretched over an area of the player's size.
Figures RunFfplay(const Options& o, XScreen& screen, bool softwareRenderer) {
  Figures f;
  std::unique_ptr<zvtest::DevicePeerRunner> owner;
  zvtest::DevicePeerRunner* peer = StartPeer(&owner);
  if (!peer) return f;
  const RECT m = MediaRectIn(800, 550);
  const long w = RectWidth(m), h = RectHeight(m);
  static int counter = 0;
  const std::string title = "ffbench-ffplay-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  // The sample aspect that makes the 720x1280 picture fill w x h, as the player stretches it.
  char sar[96];
  std::snprintf(sar, sizeof sar, "setsar=sar=%ld*1280/(%ld*720):max=100000", w, h);
  SpawnOptions spawn;
  spawn.argv = {o.ffplay, "-loglevel", "quiet", "-fflags", "nobuffer", "-flags", "low_delay", "-framedrop", "-an",
                "-probesize", "32", "-analyzeduration", "0", "-sync", "video", "-rtsp_transport", "tcp",
                "-x", std::to_string(w), "-y", std::to_string(h), "-left", "400", "-top", "261", "-vf", sar,
                "-window_title", title, peer->RtspUrl()};
  spawn.nullStdin = true;
  if (softwareRenderer) {
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  }
  const double start = NowMs();
  ProcessPtr p = Spawn(spawn);
  unsetenv("SDL_RENDER_DRIVER");
  unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
  if (!p) return f;
  Window win = 0;
  RECT area{};
  const double deadline = start + 60000;
  while (NowMs() < deadline) {
    if (!win) win = screen.Find(title);
    if (win && screen.Geometry(win, &area) && CheckPicture(screen, area).Looks()) break;
    usleep(2000);
  }
  f.firstMs = NowMs() - start;
  usleep(2000 * 1000);
  Measure(screen, area, p->Pid(), *peer, o.seconds, [] {}, &f);
  p->Terminate();
  p->Wait(5000);
  peer->Stop();
  return f;
}

struct Side {
  const char* name;
  std::vector<Figures> runs;
  std::vector<double> Column(double Figures::*field) const {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(f.*field);
    return v;
  }
};

void PrintSide(const Side& s) {
  std::printf("%s:\n", s.name);
  PrintRange("start to first picture on screen", s.Column(&Figures::firstMs), "ms");
  PrintRange("send to screen p50", s.Column(&Figures::p50), "ms");
  PrintRange("send to screen p99", s.Column(&Figures::p99), "ms");
  PrintRange("pictures shown", s.Column(&Figures::shownPerSec), "/s");
  PrintRange("CPU", s.Column(&Figures::cpuPerSec), "s/s");
  PrintRange("PSS", s.Column(&Figures::pssMb), "MB");
  PrintRange("RSS", s.Column(&Figures::rssMb), "MB");
  PrintRange("rest of the machine busy", s.Column(&Figures::otherCores), "cores");
}

void PrintRatios(const Side& player, const Side& other) {
  auto ratio = [&](double Figures::*field) {
    return benchfig::Ratio(Median(player.Column(field)), Median(other.Column(field)));
  };
  std::printf("ratios player / %s (medians): CPU %s, first picture %s, send to screen p50 %s, p99 %s, "
              "pictures shown %s, PSS %s\n",
              other.name, ratio(&Figures::cpuPerSec).c_str(), ratio(&Figures::firstMs).c_str(),
              ratio(&Figures::p50).c_str(), ratio(&Figures::p99).c_str(), ratio(&Figures::shownPerSec).c_str(),
              ratio(&Figures::pssMb).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* program = getenv(kExecPlayerVariable)) {
    execv(program, argv);
    return 127;
  }
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--ffplay-software")) o.ffplaySoftware = true;
    else if (i + 1 < argc && !std::strcmp(argv[i], "--runs")) o.runs = std::max(1, std::atoi(argv[++i]));
    else if (i + 1 < argc && !std::strcmp(argv[i], "--seconds")) o.seconds = std::max(1, std::atoi(argv[++i]));
    else if (i + 1 < argc && !std::strcmp(argv[i], "--ffplay")) o.ffplay = argv[++i];
  }
  XScreen screen;
  if (!screen.Ok()) {
    std::fprintf(stderr, "ffplay_bench: no X display (run it under xvfb-run)\n");
    return 2;
  }
  setenv("LSAN_OPTIONS", zvtest::LeakSuppressionsOption().c_str(), 0);
  const double loadBefore = benchfig::LoadAverage();
  Side player{"player", {}}, ffplay{"ffplay", {}}, ffplaySw{"ffplay (software renderer)", {}};
  for (int run = 0; run < o.runs; ++run) {
    // Alternate which side goes first.
    if (run % 2 == 0) player.runs.push_back(RunPlayer(o, screen));
    ffplay.runs.push_back(RunFfplay(o, screen, false));
    if (o.ffplaySoftware) ffplaySw.runs.push_back(RunFfplay(o, screen, true));
    if (run % 2 == 1) player.runs.push_back(RunPlayer(o, screen));
  }
  std::printf("ffplay_bench: device peer 720x1280 30 fps over RTSP/TCP, stamped pictures, picture area of the "
              "player's size, %d runs, %d s windows\n",
              o.runs, o.seconds);
  std::printf("machine: %ld cores, load average %.1f before and %.1f after\n", benchfig::Cores(), loadBefore,
              benchfig::LoadAverage());
  PrintSide(player);
  PrintSide(ffplay);
  if (o.ffplaySoftware) PrintSide(ffplaySw);
  PrintRatios(player, ffplay);
  if (o.ffplaySoftware) PrintRatios(player, ffplaySw);
  return 0;
}
