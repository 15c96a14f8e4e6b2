// device_peer: plays a remote device on loopback ports for tests and the demo.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "peers/device/aac_source.h"
#include "peers/device/controller_recorder.h"
#include "peers/device/discovery.h"
#include "peers/device/h264_source.h"
#include "peers/device/http_server.h"
#include "peers/device/media_streamer.h"
#include "peers/device/options.h"
#include "peers/device/record_log.h"
#include "peers/device/rtsp_server.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Set by SIGTERM or SIGINT; the main loop checks it every 200 ms.
std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int) { g_stop = true; }

// The encoders' parameter sets and AudioSpecificConfig for the SDP; also proves both encoders work.
bool DescribeMedia(const PeerOptions& o, MediaDescription* media, std::string* error) {
  // These encoders only supply the SDP values and are freed on return; each stream opens its own.
  H264Source video;
  AacSource audio;
  if (!video.Open(o.width, o.height, o.fps, o.videoBitrate, error, o.pictureStyle)) return false;
  if (!audio.Open(o.audioRate, o.audioChannels, o.toneHz, error)) return false;
  media->spropParameterSets = video.SpropParameterSets();
  media->profileLevelId = video.ProfileLevelId();
  media->aacConfigHex = audio.ConfigHex();
  return true;
}

// One stdin line: "zvcmd HEX", "drop", "video ...", "orient ..." or "quit". False when the peer
// should end.
bool RunCommand(const std::string& line, RtspServer* rtsp, RecordLog* record) {
  // Commands are matched exactly, after the caller has removed the newline and any CR.
  if (line == "quit") return false;
  if (line == "drop") {
    rtsp->DropConnections();
    record->Write(JsonLine().Str("kind", "rtsp_drop"));
    return true;
  }
  if (line == "video pause" || line == "video resume") {
    SetVideoPaused(line == "video pause");
    record->Write(JsonLine().Str("kind", "video_control").Str("command", line));
    return true;
  }
  int width = 0, height = 0;
  char tail = 0;
  // The trailing %c makes sscanf return 3 when anything follows the size, so only "video size WxH"
  // with nothing after it is accepted. Sizes must be even and between 16 and 4096. For example,
  // 641x480 is rejected and falls through to the unknown-command message.
  if (std::sscanf(line.c_str(), "video size %dx%d%c", &width, &height, &tail) == 2 && width >= 16 &&
      height >= 16 && width <= 4096 && height <= 4096 && width % 2 == 0 && height % 2 == 0) {
    SetVideoSize(width, height);
    record->Write(JsonLine().Str("kind", "video_control").Str("command", line));
    return true;
  }
  ScreenOrientation screen;
  if (line.compare(0, 7, "orient ") == 0 && ParseScreenOrientation(line.substr(7), &screen)) {
    SetScreenOrientation(screen);
    record->Write(JsonLine().Str("kind", "video_control").Str("command", line));
    return true;
  }
  if (line.compare(0, 6, "zvcmd ") == 0) {
    std::vector<uint8_t> payload;
    // A payload must be 1 to 1200 bytes of valid hex; anything else falls through to the
    // unknown-command message.
    if (ParseHexBytes(line.substr(6), &payload) && !payload.empty() && payload.size() <= 1200) {
      const int sessions = rtsp->BroadcastCommand(payload);
      record->Write(JsonLine()
                        .Str("kind", "zvcmd_queued")
                        .Str("hex", HexOf(payload.data(), payload.size()))
                        .Int("sessions", sessions));
      return true;
    }
  }
  // Empty lines are ignored without a message.
  if (!line.empty()) std::fprintf(stderr, "device_peer: unknown command: %s\n", line.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  PeerOptions options;
  std::string error;
  // Bad options exit with 2; failures to start exit with 1.
  if (!ParsePeerOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  // With SIGPIPE ignored, writing to a closed socket fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);

  // The globals are set before any server starts, so the first streams already see them.
  SetVideoPaused(options.videoPaused);
  SetScreenOrientation(options.screen);
  RecordLog record;
  if (!record.Open(options.recordPath)) {
    std::fprintf(stderr, "device_peer: cannot open the record file %s\n", options.recordPath.c_str());
    return 1;
  }
  MediaDescription media;
  if (!DescribeMedia(options, &media, &error)) {
    std::fprintf(stderr, "device_peer: %s\n", error.c_str());
    return 1;
  }
  DeviceHttp http(options, &record);
  RtspServer rtsp(options, media, &record, &http);
  HttpServer httpServer;
  ControllerRecorder controller(&record);
  DiscoveryResponder discovery(options, &record);
  const std::string& addr = options.bindAddress;
  // The servers start in order and the first failure stops the chain; its message is printed and
  // later servers are not started.
  if (!rtsp.Start(addr, options.rtspPort, &error) ||
      !controller.Start(addr, options.ctrlPort, &error) ||
      !httpServer.Start(addr, options.httpPort, &http, &error) ||
      !discovery.Start(addr, options.discoveryPort, &error)) {
    std::fprintf(stderr, "device_peer: %s\n", error.c_str());
    return 1;
  }
  std::printf("device_peer ready rtsp=%d ctrl=%d http=%d discovery=%d\n", rtsp.Port(),
              controller.Port(), httpServer.Port(), discovery.Port());
  // Flushed at once, since stdout to a pipe is fully buffered and a reader waiting for the ready
  // line would otherwise not see it.
  std::fflush(stdout);

  std::string pending;
  while (!g_stop) {
    // Without stdin control, the peer only waits for a signal.
    if (!options.stdinControl) {
      poll(nullptr, 0, 200);
      continue;
    }
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, 200) <= 0) continue;
    char chunk[1024];
    ssize_t n = read(0, chunk, sizeof chunk);
    // End of input or a read error ends the peer just as "quit" does.
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    size_t nl;
    bool go = true;
    // A line split across reads waits in pending until its newline arrives. Lines after "quit" in
    // the same chunk are not run.
    while (go && (nl = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending.erase(0, nl + 1);
      go = RunCommand(line, &rtsp, &record);
    }
    if (!go) break;
    // More than 8192 bytes without a newline are thrown away.
    if (pending.size() > 8192) pending.clear();
  }
  // The servers stop in the reverse order of their starts.
  discovery.Stop();
  httpServer.Stop();
  controller.Stop();
  rtsp.Stop();
  std::fprintf(stderr, "device_peer: stopped\n");
  return 0;
}
