// Stream benchmark: the streaming core and, as the reference, the ffmpeg command-line tool each
// play the device peer's default stream (720x1280, 30 fps) over RTSP on loopback. Printed per
// client: time from the start to the first decoded picture, latency from the peer's send of a
// picture to the picture being ready (p50, p99), CPU seconds per 1000 pictures and peak
// resident memory; then the ratios core / ffmpeg. It measures, it never fails on a timing.
#include <unistd.h>  // sysconf(_SC_CLK_TCK): the unit of /proc/PID/stat times

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/proc/process.h"
#include "platform/sys/tick.h"
#include "player/core/core_state.h"
#include "player/core/dpipe.h"
#include "player/core/video_picture.h"
#include "player/core/zv_api.h"
#include "tests/peers/device_peer_runner.h"

namespace {

struct Options {
  int pictures = 1000;
  int warmup = 30;  // pictures left out of the latency figures (the first second)
  bool tcp = false;
  std::string ffmpeg = "ffmpeg";
  int width = 720, height = 1280, fps = 30;
};

struct Result {
  bool ok = false;
  std::string note;
  double firstPictureMs = -1;
  double p50 = -1, p99 = -1;
  double cpuPer1000 = -1;
  double peakMb = -1;
  int pictures = 0;
};

// A program name without a slash is looked up along PATH, as a shell would.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  return name;
}

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// VmHWM of a process, in megabytes; -1 when unknown.
double PeakMb(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// User plus system CPU seconds of a process from /proc; -1 when unknown.
double CpuSeconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = -1, stime = -1;
  for (int i = 3; i <= 15 && fields >> field; ++i) {  // field 3 is the state
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  if (utime < 0 || stime < 0) return -1;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// Send times (peer clock, ms) of the pictures by their index.
std::map<int64_t, double> SendTimes(const zvtest::DevicePeerRunner& peer) {
  std::map<int64_t, double> out;
  for (const Json::Value& v : peer.Records("picture_sent"))
    if (v.isMember("n") && v.isMember("t")) out[v["n"].asInt64()] = v["t"].asDouble();
  return out;
}

// Latencies of the pictures ready at `ready` (ms on the same clock), picture k being the k-th
// picture of the stream; the warm-up pictures are left out.
void Latencies(const std::vector<std::pair<int64_t, double>>& ready, const std::map<int64_t, double>& sent,
               int warmup, Result* r) {
  std::vector<double> lat;
  for (const auto& [n, at] : ready) {
    if (n < warmup) continue;
    auto it = sent.find(n);
    if (it != sent.end()) lat.push_back(at - it->second);
  }
  r->p50 = Percentile(lat, 0.50);
  r->p99 = Percentile(lat, 0.99);
}

bool StartPeer(zvtest::DevicePeerRunner* peer, const Options& o, std::string* error) {
  return peer->Start({"--record-pictures", "--width", std::to_string(o.width), "--height",
                      std::to_string(o.height), "--fps", std::to_string(o.fps)},
                     error);
}

// --- the streaming core -------------------------------------------------------------------

struct CoreHost {
  std::mutex mutex;
  std::condition_variable cond;
  double firstPicture = -1;
  std::vector<std::pair<int64_t, double>> ready;  // picture index, time in the pipe
  std::vector<uint8_t> scratch;                   // where the "renderer" copies each picture
  size_t wanted = 0;
  bool closed = false;
};
CoreHost g_core;

int CoreCallback(int event, const void* data, int) {
  const double now = NowMs();
  if (event == ZV_EVENT_VIDEO_FORMAT) {
    std::lock_guard<std::mutex> lock(g_core.mutex);
    g_core.firstPicture = now;
  } else if (event == ZV_EVENT_VIDEO_FRAME) {
    const int channel = static_cast<int>(reinterpret_cast<intptr_t>(data));
    dpipe* pipe = channel == 0 ? core_state()->video_pipe[0].load() : nullptr;
    dpipe_buffer* buffer = pipe ? dpipe_try_load_data(pipe) : nullptr;
    if (buffer == nullptr) return 0;
    // Copy the planes out as a renderer would.
    const auto* p = static_cast<const VideoPicture*>(buffer->pointer);
    const size_t luma = static_cast<size_t>(p->width) * p->height;
    g_core.scratch.resize(luma * 3 / 2);
    std::memcpy(g_core.scratch.data(), p->data[0], luma);
    std::memcpy(g_core.scratch.data() + luma, p->data[1], luma / 4);
    std::memcpy(g_core.scratch.data() + luma + luma / 4, p->data[2], luma / 4);
    dpipe_put_free(pipe, buffer);
    std::lock_guard<std::mutex> lock(g_core.mutex);
    // The first decoded picture (0) only announces the size: the k-th stored one is picture k.
    if (g_core.ready.size() < g_core.wanted)
      g_core.ready.emplace_back(static_cast<int64_t>(g_core.ready.size()) + 1, now);
  } else if (event == ZV_EVENT_AUDIO_OPEN) {
    return 1;  // video only: the sound is refused
  } else if (event == ZV_EVENT_VIDEO_CLOSE) {
    std::lock_guard<std::mutex> lock(g_core.mutex);
    g_core.closed = true;
  } else {
    return 0;
  }
  g_core.cond.notify_all();
  return 0;
}

Result RunCore(const Options& o) {
  Result r;
  zvtest::DevicePeerRunner peer;
  std::string error;
  if (!StartPeer(&peer, o, &error)) {
    r.note = "device peer: " + error;
    return r;
  }
  g_core.wanted = static_cast<size_t>(o.pictures);
  zv_context* context = zv_init(CoreCallback);
  if (context == nullptr) {
    r.note = "zv_init failed";
    return r;
  }
  zv_setoption("rtsp_over_tcp", o.tcp ? "1" : "0");
  const double cpu0 = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
  const double start = NowMs();
  if (zv_start(peer.RtspUrl().c_str(), nullptr) != 0) {
    r.note = "zv_start failed";
    zv_deinit(context);
    return r;
  }
  bool done;
  {
    std::unique_lock<std::mutex> lock(g_core.mutex);
    done = g_core.cond.wait_for(lock, std::chrono::seconds(60 + o.pictures * 3 / o.fps),
                                [] { return g_core.ready.size() >= g_core.wanted; });
  }
  const double cpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC - cpu0;
  r.peakMb = PeakMb("self");
  zv_stop();
  {
    std::unique_lock<std::mutex> lock(g_core.mutex);
    g_core.cond.wait_for(lock, std::chrono::seconds(20), [] { return g_core.closed; });
  }
  const std::map<int64_t, double> sent = SendTimes(peer);
  peer.Stop();
  zv_deinit(context);
  std::lock_guard<std::mutex> lock(g_core.mutex);
  r.pictures = static_cast<int>(g_core.ready.size());
  if (g_core.firstPicture >= 0) r.firstPictureMs = g_core.firstPicture - start;
  // Peer times are whole milliseconds of the same monotonic clock.
  std::vector<std::pair<int64_t, double>> ready;
  for (const auto& [n, at] : g_core.ready) ready.emplace_back(n, at);
  Latencies(ready, sent, o.warmup, &r);
  if (r.pictures > 0) r.cpuPer1000 = cpu / r.pictures * 1000.0;
  r.ok = done;
  if (!done) r.note = "only " + std::to_string(r.pictures) + " pictures in time";
  return r;
}

// --- ffmpeg --------------------------------------------------------------------------------

Result RunFfmpeg(const Options& o) {
  Result r;
  zvtest::DevicePeerRunner peer;
  std::string error;
  if (!StartPeer(&peer, o, &error)) {
    r.note = "device peer: " + error;
    return r;
  }
  int readFd = -1, writeFd = -1;
  if (!CreatePipe(&readFd, &writeFd)) {
    r.note = "pipe";
    return r;
  }
  // The same decoder as the core's, single-threaded, pictures written out in YUV 4:2:0 as they
  // come; the sound is received but not decoded.
  SpawnOptions spawn;
  spawn.argv = {FindProgram(o.ffmpeg), "-hide_banner", "-nostdin", "-loglevel", "error", "-rtsp_transport",
                o.tcp ? "tcp" : "udp", "-threads", "1", "-i", peer.RtspUrl(), "-map", "0:v:0",
                "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"};
  spawn.fds = {{1, writeFd}};
  spawn.nullStdin = true;
  const double start = NowMs();
  ProcessPtr ffmpeg = Spawn(spawn, &error);
  ClosePipe(writeFd);
  if (!ffmpeg) {
    ClosePipe(readFd);
    r.note = "cannot start " + o.ffmpeg + ": " + error;
    return r;
  }
  const std::string pid = std::to_string(ffmpeg->Pid());
  const size_t frameBytes = static_cast<size_t>(o.width) * o.height * 3 / 2;
  std::vector<std::pair<int64_t, double>> ready;
  std::vector<char> chunk(1 << 20);
  size_t bytes = 0;
  double cpu = -1;
  const double deadline = start + (60.0 + o.pictures * 3.0 / o.fps) * 1000.0;
  // Pictures 0 to `pictures`: the core's stored pictures are 1 to `pictures`.
  while (static_cast<int>(ready.size()) <= o.pictures && NowMs() < deadline) {
    const PipeWait w = WaitPipeOrProcess(readFd, ffmpeg.get(), 200);
    if (w == PipeWait::Timeout) continue;
    if (w != PipeWait::Readable) break;
    const long n = ReadPipe(readFd, chunk.data(), chunk.size());
    if (n <= 0) break;
    const double now = NowMs();
    bytes += static_cast<size_t>(n);
    while (bytes >= frameBytes * (ready.size() + 1)) ready.emplace_back(static_cast<int64_t>(ready.size()), now);
    if (static_cast<int>(ready.size()) > o.pictures) {
      cpu = CpuSeconds(pid);
      r.peakMb = PeakMb(pid);
    }
  }
  ClosePipe(readFd);
  ffmpeg->Terminate();
  ffmpeg->Wait(10000);
  const std::map<int64_t, double> sent = SendTimes(peer);
  peer.Stop();
  r.pictures = ready.empty() ? 0 : static_cast<int>(ready.size()) - 1;
  if (!ready.empty()) r.firstPictureMs = ready.front().second - start;
  Latencies(ready, sent, o.warmup, &r);
  if (cpu >= 0 && r.pictures > 0) r.cpuPer1000 = cpu / (r.pictures + 1) * 1000.0;
  r.ok = r.pictures >= o.pictures;
  if (!r.ok) r.note = "only " + std::to_string(r.pictures) + " pictures in time";
  return r;
}

std::string Figure(double v) {
  if (v < 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

std::string Ratio(double a, double b) {
  if (a < 0 || b <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--tcp") o->tcp = true;
    else if (arg == "--pictures" && hasValue) o->pictures = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--warmup" && hasValue) o->warmup = std::max(0, std::atoi(argv[++i]));
    else if (arg == "--ffmpeg" && hasValue) o->ffmpeg = argv[++i];
    else return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: stream_bench [--pictures N (1000)] [--warmup N (30)] [--tcp] [--ffmpeg PATH]\n");
    return 2;
  }
  std::printf("stream bench: device peer %dx%d at %d fps, %d pictures, RTP over %s, loopback\n",
              o.width, o.height, o.fps, o.pictures, o.tcp ? "the RTSP connection" : "UDP");
  std::fflush(stdout);
  const Result core = RunCore(o);
  const Result ref = RunFfmpeg(o);
  std::printf("\n%-34s %12s %12s %14s\n", "", "core", "ffmpeg", "core/ffmpeg");
  const struct {
    const char* name;
    double a, b;
  } rows[] = {
      {"start to first picture (ms)", core.firstPictureMs, ref.firstPictureMs},
      {"latency send to picture p50 (ms)", core.p50, ref.p50},
      {"latency send to picture p99 (ms)", core.p99, ref.p99},
      {"CPU seconds per 1000 pictures", core.cpuPer1000, ref.cpuPer1000},
      {"peak resident memory (MB)", core.peakMb, ref.peakMb},
  };
  for (const auto& row : rows)
    std::printf("%-34s %12s %12s %14s\n", row.name, Figure(row.a).c_str(), Figure(row.b).c_str(),
                Ratio(row.a, row.b).c_str());
  std::printf("%-34s %12d %12d\n", "pictures measured", core.pictures, ref.pictures);
  if (!core.note.empty()) std::printf("core: %s\n", core.note.c_str());
  if (!ref.note.empty()) std::printf("ffmpeg: %s\n", ref.note.c_str());
  std::printf("(latency: from the peer's record of a picture sent to the picture in the frame pipe, or\n"
              " to its last byte out of ffmpeg's raw YUV output; the first %d pictures are left out.\n"
              " The core's pictures are copied out of the pipe as a renderer would; ffmpeg runs with\n"
              " its defaults apart from a single decoding thread, like the core's decoder.)\n",
              o.warmup);
  return 0;
}
