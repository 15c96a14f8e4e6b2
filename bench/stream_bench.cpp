// Stream benchmark: the streaming core against an in-process reader on libavformat and
// libavcodec, both playing the device peer's stream (720x1280, 30 fps or --fps) over RTSP on
// loopback, with the same work per picture: one decoding thread, one copy of each picture into a
// buffer of its own (the core's frame pipe) and one copy out of it (a renderer's). The ffmpeg
// command-line tool is a second reference whose process start and probing are its own costs.
// Per client and run: start to the first picture a renderer can take, latency from the peer's
// send of a picture to that picture being ready (p50 and p99), the gaps between ready pictures
// (p99 and max: a stalled stream shows here), lost pictures, CPU seconds per 1000 pictures and
// memory, both from the same picture on. Pictures are paired with the peer's send records by the
// number each one carries in its pixels (the peer's --stamp-pictures), on every client alike.
// Several runs, alternating which client goes first; min, median and max of each figure and the
// ratio of the medians. It measures, it never fails on a timing.
#include <malloc.h>  // malloc_trim: each client's memory counts from a heap handed back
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

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "peers/device/picture_stamp.h"
#include "platform/proc/process.h"
#include "player/core/core_state.h"
#include "player/core/dpipe.h"
#include "player/core/video_picture.h"
#include "player/core/zv_api.h"
#include "tests/peers/device_peer_runner.h"

namespace {

struct Options {
  int pictures = 1000;
  int warmup = 30;  // pictures left out of latency, CPU and memory (the first second)
  int runs = 3;
  bool tcp = false;
  bool nagle = false;  // the peer leaves Nagle's algorithm on
  bool tool = true;    // also the ffmpeg command-line tool
  std::string ffmpeg = "ffmpeg";
  int width = 720, height = 1280, fps = 30;
};

struct Result {
  bool ok = false;
  std::string note;
  double firstPictureMs = -1;
  double p50 = -1, p99 = -1;
  double gapP99 = -1, gapMax = -1;
  double lost = -1;
  double cpuPer1000 = -1;
  double memMb = -1;
  int pictures = 0;
};

double NowUs() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A field of /proc/PID/status in megabytes ("VmHWM:", "RssAnon:"); -1 when unknown.
double StatusMb(const std::string& pid, const char* field) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
  return -1;
}

// Resident anonymous memory before a client starts, with the heap that an earlier client freed
// handed back first: otherwise the second client of a run would reuse it and seem to need none.
double BaselineMb() {
  malloc_trim(0);
  return StatusMb("self", "RssAnon:");
}

// User plus system CPU seconds of another process from /proc; -1 when unknown.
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

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

bool StartPeer(zvtest::DevicePeerRunner* peer, const Options& o, std::string* error) {
  std::vector<std::string> args = {"--record-pictures", "--stamp-pictures", "--width", std::to_string(o.width),
                                   "--height", std::to_string(o.height), "--fps", std::to_string(o.fps)};
  if (o.nagle) args.push_back("--nagle");
  return peer->Start(args, error);
}

// What a client saw: per picture the number it carries and when it was ready; plus the CPU and
// memory readings at the first and last measured picture.
struct Timeline {
  std::vector<std::pair<int64_t, double>> ready;  // picture number (-1: unreadable), ready time (us)
  double startUs = 0;
  double firstPictureUs = -1;
  double cpuAtWarmup = -1, cpuAtEnd = -1;
  double memAtStart = -1, memAtEnd = -1;
  int countAtWarmup = 0;
};

// Latency paired by picture number with the peer's send records (the peer numbers the pictures
// of a session from 0 at PLAY); a picture the client never had counts as lost and shifts nothing.
void Measure(const Timeline& t, const zvtest::DevicePeerRunner& peer, const Options& o, Result* r) {
  std::map<int64_t, double> sent;  // picture number -> send time (us)
  for (const Json::Value& v : peer.Records("picture_sent"))
    if (v.isMember("n") && v.isMember("us"))
      sent[v["n"].asInt64() % (int64_t{1} << kStampBits)] = v["us"].asDouble();
  std::vector<double> lat, gaps;
  int64_t lastNumber = -1;
  double lastAt = -1;
  int measured = 0;
  for (const auto& [number, at] : t.ready) {
    if (number < o.warmup) continue;
    if (lastAt >= 0) gaps.push_back((at - lastAt) / 1000.0);
    lastAt = at;
    auto it = sent.find(number);
    if (it == sent.end()) continue;
    lat.push_back((at - it->second) / 1000.0);
    lastNumber = std::max(lastNumber, number);
    ++measured;
  }
  r->p50 = Percentile(lat, 0.50);
  r->p99 = Percentile(lat, 0.99);
  r->gapP99 = Percentile(gaps, 0.99);
  if (!gaps.empty()) r->gapMax = *std::max_element(gaps.begin(), gaps.end());
  if (lastNumber >= o.warmup) r->lost = static_cast<double>(lastNumber - o.warmup + 1 - measured);
  r->pictures = static_cast<int>(t.ready.size());
  if (t.firstPictureUs >= 0) r->firstPictureMs = (t.firstPictureUs - t.startUs) / 1000.0;
  const int steady = r->pictures - t.countAtWarmup;
  if (t.cpuAtWarmup >= 0 && t.cpuAtEnd >= 0 && steady > 0) r->cpuPer1000 = (t.cpuAtEnd - t.cpuAtWarmup) / steady * 1000.0;
  if (t.memAtStart >= 0 && t.memAtEnd >= 0) r->memMb = t.memAtEnd - t.memAtStart;
}

// The renderer's copy out of the picture buffer.
void CopyOut(uint8_t* const planes[3], const int linesize[3], int width, int height, std::vector<uint8_t>* to) {
  const size_t luma = static_cast<size_t>(width) * height;
  to->resize(luma * 3 / 2);
  uint8_t* dst[4] = {to->data(), to->data() + luma, to->data() + luma + luma / 4, nullptr};
  int dstLines[4] = {width, width / 2, width / 2, 0};
  const uint8_t* src[4] = {planes[0], planes[1], planes[2], nullptr};
  int srcLines[4] = {linesize[0], linesize[1], linesize[2], 0};
  av_image_copy(dst, dstLines, src, srcLines, AV_PIX_FMT_YUV420P, width, height);
}

// Called at every ready picture by both in-process clients, with the picture's luma plane.
void Ready(Timeline* t, const uint8_t* luma, int linesize, int width, int height, double now, const Options& o) {
  if (t->firstPictureUs < 0) t->firstPictureUs = now;
  t->ready.emplace_back(ReadPictureNumber(luma, linesize, width, height), now);
  const int n = static_cast<int>(t->ready.size());
  if (n == o.warmup) {
    t->cpuAtWarmup = ProcessCpuSeconds();
    t->countAtWarmup = n;
  }
  if (n == o.pictures) {
    t->cpuAtEnd = ProcessCpuSeconds();
    t->memAtEnd = StatusMb("self", "RssAnon:");
  }
}

// --- the streaming core -------------------------------------------------------------------

struct CoreHost {
  std::mutex mutex;
  std::condition_variable cond;
  Timeline timeline;
  const Options* options = nullptr;
  std::vector<uint8_t> scratch;
  bool closed = false;
};
CoreHost g_core;

int CoreCallback(int event, const void* data, int) {
  if (event == ZV_EVENT_VIDEO_FRAME) {
    const double now = NowUs();
    const int channel = static_cast<int>(reinterpret_cast<intptr_t>(data));
    dpipe* pipe = channel == 0 ? core_state()->video_pipe[0].load() : nullptr;
    dpipe_buffer* buffer = pipe ? dpipe_try_load_data(pipe) : nullptr;
    if (buffer == nullptr) return 0;
    const auto* p = static_cast<const VideoPicture*>(buffer->pointer);
    std::lock_guard<std::mutex> lock(g_core.mutex);
    if (static_cast<int>(g_core.timeline.ready.size()) < g_core.options->pictures) {
      CopyOut(p->data, p->linesize, p->width, p->height, &g_core.scratch);
      Ready(&g_core.timeline, p->data[0], p->linesize[0], p->width, p->height, now, *g_core.options);
    }
    dpipe_put_free(pipe, buffer);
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
  {
    std::lock_guard<std::mutex> lock(g_core.mutex);
    g_core.timeline = Timeline{};
    g_core.options = &o;
    g_core.closed = false;
  }
  zv_context* context = zv_init(CoreCallback);
  if (context == nullptr) {
    r.note = "zv_init failed";
    return r;
  }
  zv_setoption("rtsp_over_tcp", o.tcp ? "1" : "0");
  zv_setoptInt("port_ctrl", peer.Ports().ctrl);  // the peer's own recorder, not a fixed port
  {
    std::lock_guard<std::mutex> lock(g_core.mutex);
    g_core.timeline.memAtStart = BaselineMb();
    g_core.timeline.startUs = NowUs();
  }
  if (zv_start(peer.RtspUrl().c_str(), nullptr) != 0) {
    r.note = "zv_start failed";
    zv_deinit(context);
    return r;
  }
  bool done;
  {
    std::unique_lock<std::mutex> lock(g_core.mutex);
    done = g_core.cond.wait_for(lock, std::chrono::seconds(60 + o.pictures * 3 / o.fps),
                                [&o] { return static_cast<int>(g_core.timeline.ready.size()) >= o.pictures; });
  }
  zv_stop();
  {
    std::unique_lock<std::mutex> lock(g_core.mutex);
    g_core.cond.wait_for(lock, std::chrono::seconds(20), [] { return g_core.closed; });
  }
  zv_deinit(context);
  std::lock_guard<std::mutex> lock(g_core.mutex);
  Measure(g_core.timeline, peer, o, &r);
  peer.Stop();
  r.ok = done;
  if (!done) r.note = "only " + std::to_string(r.pictures) + " pictures in time";
  return r;
}

// --- the in-process reader on libavformat and libavcodec -------------------------------------

Result RunReader(const Options& o) {
  Result r;
  zvtest::DevicePeerRunner peer;
  std::string error;
  if (!StartPeer(&peer, o, &error)) {
    r.note = "device peer: " + error;
    return r;
  }
  Timeline t;
  t.memAtStart = BaselineMb();
  t.startUs = NowUs();
  AVDictionary* options = nullptr;
  av_dict_set(&options, "rtsp_transport", o.tcp ? "tcp" : "udp", 0);
  av_dict_set(&options, "max_delay", "100000", 0);            // the core's reordering wait
  AVFormatContext* format = nullptr;
  // Every stream is set up and received, as the core does; only the video is decoded.
  const int opened = avformat_open_input(&format, peer.RtspUrl().c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    r.note = "avformat_open_input failed";
    return r;
  }
  // No avformat_find_stream_info: the SDP names the codec and carries its parameter sets.
  int videoIndex = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) videoIndex = static_cast<int>(i);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (videoIndex < 0 || decoder == nullptr ||
      avcodec_parameters_to_context(decoder, format->streams[videoIndex]->codecpar) < 0) {
    r.note = "no H.264 stream";
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return r;
  }
  decoder->thread_count = 1;  // the core decodes on one thread
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  uint8_t* planes[4] = {};
  int linesize[4] = {};
  std::vector<uint8_t> scratch;
  bool ok = avcodec_open2(decoder, codec, nullptr) >= 0 && packet != nullptr && frame != nullptr;
  const double deadline = t.startUs + (60.0 + o.pictures * 3.0 / o.fps) * 1e6;
  while (ok && static_cast<int>(t.ready.size()) < o.pictures && NowUs() < deadline) {
    if (av_read_frame(format, packet) < 0) break;
    if (packet->stream_index == videoIndex && avcodec_send_packet(decoder, packet) >= 0) {
      while (avcodec_receive_frame(decoder, frame) >= 0) {
        if (planes[0] == nullptr &&
            av_image_alloc(planes, linesize, frame->width, frame->height, AV_PIX_FMT_YUV420P, 1) < 0) {
          ok = false;
          break;
        }
        // The core's copy into its pipe buffer, then the renderer's copy out of it.
        av_image_copy(planes, linesize, const_cast<const uint8_t**>(frame->data), frame->linesize,
                      AV_PIX_FMT_YUV420P, frame->width, frame->height);
        const double now = NowUs();
        CopyOut(planes, linesize, frame->width, frame->height, &scratch);
        if (static_cast<int>(t.ready.size()) < o.pictures)
          Ready(&t, planes[0], linesize[0], frame->width, frame->height, now, o);
        av_frame_unref(frame);
      }
    }
    av_packet_unref(packet);
  }
  av_freep(&planes[0]);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  Measure(t, peer, o, &r);
  peer.Stop();
  r.ok = r.pictures >= o.pictures;
  if (!r.ok) r.note = "only " + std::to_string(r.pictures) + " pictures in time";
  return r;
}

// --- the ffmpeg tool ------------------------------------------------------------------------

const char* const kToolProbing = "probesize 5000000, analyzeduration 5000000 (its defaults)";

Result RunTool(const Options& o) {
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
  // The same decoder, single-threaded, pictures written out in YUV 4:2:0 as they come.
  SpawnOptions spawn;
  spawn.argv = {FindProgram(o.ffmpeg), "-hide_banner", "-nostdin", "-loglevel", "error", "-rtsp_transport",
                o.tcp ? "tcp" : "udp", "-threads", "1", "-i", peer.RtspUrl(), "-map", "0:v:0",
                "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"};
  spawn.fds = {{1, writeFd}};
  spawn.nullStdin = true;
  Timeline t;
  t.startUs = NowUs();  // its own process start is part of its figure
  ProcessPtr ffmpeg = Spawn(spawn, &error);
  ClosePipe(writeFd);
  if (!ffmpeg) {
    ClosePipe(readFd);
    r.note = "cannot start " + o.ffmpeg + ": " + error;
    return r;
  }
  const std::string pid = std::to_string(ffmpeg->Pid());
  const size_t frameBytes = static_cast<size_t>(o.width) * o.height * 3 / 2;
  std::vector<uint8_t> chunk(1 << 20), picture;
  picture.reserve(frameBytes);
  const double deadline = t.startUs + (60.0 + o.pictures * 3.0 / o.fps) * 1e6;
  while (static_cast<int>(t.ready.size()) < o.pictures && NowUs() < deadline) {
    const PipeWait w = WaitPipeOrProcess(readFd, ffmpeg.get(), 200);
    if (w == PipeWait::Timeout) continue;
    if (w != PipeWait::Readable) break;
    const long n = ReadPipe(readFd, chunk.data(), chunk.size());
    if (n <= 0) break;
    const double now = NowUs();
    // Raw pictures carry no time, but each one its number.
    for (size_t used = 0; used < static_cast<size_t>(n) && static_cast<int>(t.ready.size()) < o.pictures;) {
      const size_t take = std::min(frameBytes - picture.size(), static_cast<size_t>(n) - used);
      picture.insert(picture.end(), chunk.data() + used, chunk.data() + used + take);
      used += take;
      if (picture.size() < frameBytes) break;
      if (t.firstPictureUs < 0) t.firstPictureUs = now;
      t.ready.emplace_back(ReadPictureNumber(picture.data(), o.width, o.width, o.height), now);
      picture.clear();
      const int count = static_cast<int>(t.ready.size());
      if (count == o.warmup) {
        t.cpuAtWarmup = CpuSeconds(pid);
        t.countAtWarmup = count;
        t.memAtStart = 0;
      }
      if (count == o.pictures) {
        t.cpuAtEnd = CpuSeconds(pid);
        t.memAtEnd = StatusMb(pid, "RssAnon:");
      }
    }
  }
  ClosePipe(readFd);
  ffmpeg->Terminate();
  ffmpeg->Wait(10000);
  Measure(t, peer, o, &r);
  peer.Stop();
  r.ok = r.pictures >= o.pictures;
  if (!r.ok) r.note = "only " + std::to_string(r.pictures) + " pictures in time";
  return r;
}

// --- printing ---------------------------------------------------------------------------------

struct Spread {
  double min = -1, median = -1, max = -1;
};

Spread SpreadOf(const std::vector<Result>& results, double Result::*field) {
  std::vector<double> v;
  for (const Result& r : results)
    if (r.*field >= 0) v.push_back(r.*field);
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return s;
}

std::string Text(const Spread& s) {
  if (s.median < 0) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", s.median, s.min, s.max);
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
    else if (arg == "--nagle") o->nagle = true;
    else if (arg == "--no-tool") o->tool = false;
    else if (arg == "--pictures" && hasValue) o->pictures = std::max(2, std::atoi(argv[++i]));
    else if (arg == "--warmup" && hasValue) o->warmup = std::max(0, std::atoi(argv[++i]));
    else if (arg == "--runs" && hasValue) o->runs = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--fps" && hasValue) o->fps = std::min(60, std::max(1, std::atoi(argv[++i])));
    else if (arg == "--ffmpeg" && hasValue) o->ffmpeg = argv[++i];
    else return false;
  }
  o->warmup = std::min(o->warmup, o->pictures - 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: stream_bench [--pictures N (1000)] [--warmup N (30)] [--runs N (3)] [--fps N (30)]\n"
                 "                    [--tcp] [--nagle] [--no-tool] [--ffmpeg PATH]\n");
    return 2;
  }
  std::printf("stream bench: device peer %dx%d at %d fps%s, %d pictures, RTP over %s, loopback, %d runs\n",
              o.width, o.height, o.fps, o.nagle ? " (Nagle left on)" : "", o.pictures,
              o.tcp ? "the RTSP connection" : "UDP", o.runs);
  std::fflush(stdout);
  std::vector<Result> core, reader, tool;
  for (int run = 0; run < o.runs; ++run) {
    // The two in-process clients take turns at going first.
    if (run % 2 == 0) {
      core.push_back(RunCore(o));
      reader.push_back(RunReader(o));
    } else {
      reader.push_back(RunReader(o));
      core.push_back(RunCore(o));
    }
    if (o.tool) tool.push_back(RunTool(o));
    std::printf("run %d: CPU s per 1000 pictures core %.2f, libav reader %.2f (%s first)\n", run + 1,
                core.back().cpuPer1000, reader.back().cpuPer1000, run % 2 == 0 ? "core" : "reader");
    std::fflush(stdout);
  }
  std::printf("\nmedian [min-max] of %d runs\n", o.runs);
  std::printf("%-36s %24s %24s %10s\n", "", "core", "libav reader", "ratio");
  const struct {
    const char* name;
    double Result::*field;
  } rows[] = {
      {"start to first picture (ms)", &Result::firstPictureMs},
      {"latency send to picture p50 (ms)", &Result::p50},
      {"latency send to picture p99 (ms)", &Result::p99},
      {"gap between pictures p99 (ms)", &Result::gapP99},
      {"gap between pictures max (ms)", &Result::gapMax},
      {"pictures lost", &Result::lost},
      {"CPU seconds per 1000 pictures", &Result::cpuPer1000},
      {"anonymous memory added (MB)", &Result::memMb},
  };
  for (const auto& row : rows) {
    const Spread a = SpreadOf(core, row.field), b = SpreadOf(reader, row.field);
    std::printf("%-36s %24s %24s %10s\n", row.name, Text(a).c_str(), Text(b).c_str(), Ratio(a.median, b.median).c_str());
  }
  for (const auto* set : {&core, &reader, &tool})
    for (const Result& r : *set)
      if (!r.note.empty())
        std::printf("%s: %s\n", set == &core ? "core" : set == &reader ? "libav reader" : "ffmpeg tool", r.note.c_str());
  if (o.tool) {
    std::printf("\nffmpeg tool (%s; timed from its own process start)\n", kToolProbing);
    for (const auto& row : rows)
      std::printf("%-36s %24s\n", row.name, Text(SpreadOf(tool, row.field)).c_str());
  }
  std::printf("\n(Both in-process clients decode on one thread, copy each picture once into a buffer of\n"
              " their own and once out of it, as a renderer does; the first picture is the first one a\n"
              " renderer can take. Latency, gaps, CPU and memory count from picture %d on; latency\n"
              " pairs pictures with the peer's send records by the number each one carries. A gap is\n"
              " the time between two pictures becoming ready, one frame interval when nothing stalls.\n"
              " libavformat ends a picture when the next one begins: one frame interval of the libav\n"
              " reader's latency is that wait.\n"
              " Memory is the process's anonymous resident memory added during the run, library\n"
              " pages left out.)\n",
              o.warmup);
  return 0;
}
