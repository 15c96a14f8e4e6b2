// The video path through the device peer and through GStreamer's RTSP server over RTSP: what
// reaches the frame pipe is exactly what a direct libavcodec decode of the stream the server sent
// gives.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "player/core/core_state.h"
#include "player/core/dpipe.h"
#include "player/core/video_picture.h"
#include "player/core/zv_api.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/rtsp/gst_rtsp_server_runner.h"
#include "video_h264_stream.h"

namespace {
using videotest::Picture;

constexpr size_t kPictures = 40;

// The host's side: every stored picture is copied out of the pipe as soon as it is announced.
struct Host {
  std::mutex mutex;
  std::condition_variable cond;
  int width = 0, height = 0, formats = 0, closes = 0;
  std::vector<Picture> pictures;
  std::vector<int> colorspaces;  // each picture's matrix as the pipe records it
};
Host g_host;

void ResetHost() {
  std::lock_guard<std::mutex> lock(g_host.mutex);
  g_host.width = g_host.height = g_host.formats = g_host.closes = 0;
  g_host.pictures.clear();
  g_host.colorspaces.clear();
}

std::string DumpPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string(name) + std::to_string(GetCurrentProcessId()) + ".h264"))
      .string();
}

int Callback(int event, const void* data, int size);

// Plays `url` over interleaved TCP until kPictures pictures are in; false when they did not come.
bool Play(const std::string& url) {
  zv_context* context = zv_init(Callback);
  if (context == nullptr) return false;
  // Over the RTSP connection nothing is lost, so every picture can be compared.
  zv_setoption("rtsp_over_tcp", "1");
  bool enough = false;
  if (zv_start(url.c_str(), nullptr) == 0) {
    std::unique_lock<std::mutex> lock(g_host.mutex);
    enough = g_host.cond.wait_for(lock, std::chrono::seconds(90),
                                  [] { return g_host.pictures.size() >= kPictures; });
  }
  zv_stop();
  {
    std::unique_lock<std::mutex> lock(g_host.mutex);
    EXPECT_TRUE(g_host.cond.wait_for(lock, std::chrono::seconds(30), [] { return g_host.closes > 0; }))
        << "the video module was not closed";
  }
  zv_deinit(context);
  return enough;
}

int Callback(int event, const void* data, int size) {
  if (event == ZV_EVENT_VIDEO_FORMAT && data != nullptr && size == sizeof(ZvVideoFormatEvent)) {
    const auto* f = static_cast<const ZvVideoFormatEvent*>(data);
    std::lock_guard<std::mutex> lock(g_host.mutex);
    g_host.width = f->width;
    g_host.height = f->height;
    ++g_host.formats;
  } else if (event == ZV_EVENT_VIDEO_FRAME) {
    const int channel = static_cast<int>(reinterpret_cast<intptr_t>(data));
    dpipe* pipe = channel == 0 ? core_state()->video_pipe[0].load() : nullptr;
    dpipe_buffer* buffer = pipe != nullptr ? dpipe_try_load_data(pipe) : nullptr;
    if (buffer == nullptr) return 0;
    const auto* picture = static_cast<const VideoPicture*>(buffer->pointer);
    Picture copy;
    {
      std::lock_guard<std::mutex> lock(g_host.mutex);
      if (g_host.pictures.size() < kPictures) {
        copy.width = picture->width;
        copy.height = picture->height;
        for (int p = 0; p < 3; ++p) {
          const int w = p == 0 ? picture->width : picture->width / 2;
          const int h = p == 0 ? picture->height : picture->height / 2;
          for (int y = 0; y < h; ++y)
            copy.planes[p].insert(copy.planes[p].end(), picture->data[p] + y * picture->linesize[p],
                                  picture->data[p] + y * picture->linesize[p] + w);
        }
        g_host.pictures.push_back(std::move(copy));
        g_host.colorspaces.push_back(picture->colorspace);
      }
    }
    dpipe_put_free(pipe, buffer);
  } else if (event == ZV_EVENT_VIDEO_CLOSE) {
    std::lock_guard<std::mutex> lock(g_host.mutex);
    ++g_host.closes;
  } else {
    return 0;
  }
  g_host.cond.notify_all();
  return 0;
}

bool Same(const Picture& a, const AVFrame* f) {
  const Picture b = videotest::CopyPicture(f);
  return a.width == b.width && a.height == b.height && a.planes[0] == b.planes[0] &&
         a.planes[1] == b.planes[1] && a.planes[2] == b.planes[2];
}

TEST(CoreVideoOverRtsp, PicturesMatchADirectDecodeOfTheSentStream) {
  ResetHost();
  const std::string dump = DumpPath("zv_video_dump_");
  std::remove(dump.c_str());
  zvtest::DevicePeerRunner peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--dump-video", dump}, &error)) << error;
  const bool enough = Play(peer.RtspUrl());
  peer.Stop();
  ASSERT_TRUE(enough) << "pictures received: " << g_host.pictures.size();
  EXPECT_EQ(g_host.formats, 1);
  EXPECT_EQ(g_host.width, 1280);  // the peer's default size
  EXPECT_EQ(g_host.height, 768);
  EXPECT_EQ(core_state()->video_pipe[0].load(), nullptr);
  EXPECT_EQ(dpipe_lookup("channel-0"), nullptr);

  // The first decoded picture only announces the size; every later one reaches the pipe.
  size_t index = 0, matched = 0;
  bool mismatch = false;
  const bool decoded = videotest::DecodeAnnexBFile(dump, [&](const AVFrame* f) {
    if (index++ == 0) return true;
    if (!Same(g_host.pictures[matched], f)) {
      mismatch = true;
      return false;
    }
    return ++matched < g_host.pictures.size();
  });
  std::remove(dump.c_str());
  EXPECT_TRUE(decoded);
  EXPECT_FALSE(mismatch) << "picture " << matched + 1 << " of the stream differs";
  EXPECT_EQ(matched, g_host.pictures.size());
  // A stream that names no colour matrix: the pictures say so.
  for (int c : g_host.colorspaces) EXPECT_EQ(c, AVCOL_SPC_UNSPECIFIED);
}

// A full-range BT.709 stream: the pipe holds its pictures in limited range, each luma value
// mapped from 0-255 to 16-235, and records the matrix.
TEST(CoreVideoOverRtsp, FullRangePicturesReachThePipeInLimitedRangeWithTheirMatrix) {
  ResetHost();
  const std::string dump = DumpPath("zv_full_range_dump_");
  std::remove(dump.c_str());
  zvtest::DevicePeerRunner peer;
  std::string error;
  ASSERT_TRUE(peer.Start({"--color-matrix", "bt709", "--full-range", "--dump-video", dump}, &error)) << error;
  const bool enough = Play(peer.RtspUrl());
  peer.Stop();
  ASSERT_TRUE(enough) << "pictures received: " << g_host.pictures.size();
  for (int c : g_host.colorspaces) EXPECT_EQ(c, AVCOL_SPC_BT709);

  size_t index = 0;
  int worst = 0, sourceMin = 255, sourceMax = 0;
  const bool decoded = videotest::DecodeAnnexBFile(dump, [&](const AVFrame* f) {
    EXPECT_EQ(f->color_range, AVCOL_RANGE_JPEG) << "the peer signals full range";
    if (index++ == 0) return true;  // the first picture only announces the size
    const Picture& stored = g_host.pictures[index - 2];
    for (int y = 0; y < f->height; y += 7)
      for (int x = 0; x < f->width; x += 5) {
        const int source = f->data[0][y * f->linesize[0] + x];
        const int want = 16 + (source * 219 + 127) / 255;
        worst = std::max(worst, std::abs(stored.planes[0][static_cast<size_t>(y) * f->width + x] - want));
        sourceMin = std::min(sourceMin, source);
        sourceMax = std::max(sourceMax, source);
      }
    return index - 1 < g_host.pictures.size();
  });
  std::remove(dump.c_str());
  EXPECT_TRUE(decoded);
  EXPECT_LE(sourceMin, 2) << "the stream's black is full-range black";
  EXPECT_GE(sourceMax, 253) << "the stream's white is full-range white";
  EXPECT_LE(worst, 2) << "a luma value off its limited-range place";
}

// A server that puts all slices of a picture into one STAP-A packet with the marker set: one
// picture per access unit, each the same as a direct decode of what the server encoded.
TEST(CoreVideoOverRtsp, AggregatedPicturesFromGStreamerMatchADirectDecode) {
  ResetHost();
  const std::string dump = DumpPath("zv_gst_dump_");
  std::remove(dump.c_str());
  zvtest::GstRtspServer server;
  std::string reason;
  if (!server.Start(&reason, {"aggregate", "720x1280", dump})) GTEST_SKIP() << reason;
  const bool enough = Play(server.Url());
  server.Stop();
  ASSERT_TRUE(enough) << "pictures received: " << g_host.pictures.size();
  EXPECT_EQ(g_host.formats, 1);
  EXPECT_EQ(g_host.width, 720);
  EXPECT_EQ(g_host.height, 1280);

  // The server encodes from its start; the first stored picture is found in its stream and every
  // later one must follow it picture for picture.
  size_t matched = 0, decodedCount = 0;
  bool mismatch = false;
  const bool decoded = videotest::DecodeAnnexBFile(dump, [&](const AVFrame* f) {
    ++decodedCount;
    if (matched == 0 && !Same(g_host.pictures[0], f)) return true;
    if (!Same(g_host.pictures[matched], f)) {
      mismatch = true;
      return false;
    }
    return ++matched < g_host.pictures.size();
  });
  std::remove(dump.c_str());
  EXPECT_TRUE(decoded);
  EXPECT_FALSE(mismatch) << "stored picture " << matched << " differs from the server's picture";
  EXPECT_EQ(matched, g_host.pictures.size()) << "of " << decodedCount << " pictures the server sent";
}

}  // namespace
