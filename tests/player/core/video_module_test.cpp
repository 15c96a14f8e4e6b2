/*
 * Drives the video module through its ioctl interface the way the RTSP module would, and checks
 * its results against an independent decode of the same stream. A capturing callback flattens
 * every host event into a mutex-guarded global list. The fixture initialises the core with that
 * callback, starts the module, opens a channel with a codec and an optional sprop, and feeds NAL
 * units stamped with per-picture presentation times. Pictures are then pulled from the channel's
 * frame pipe, copied plane by plane, and compared with a reference decoder's output of the same
 * encoded units.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "platform/sys/tick.h"
#include "player/core/core_state.h"
#include "player/core/dpipe.h"
#include "player/core/video_drop_rule.h"
#include "player/core/video_module.h"
#include "player/core/video_picture.h"
#include "player/core/zv_api.h"
#include "video_h264_stream.h"

namespace {
using videotest::AccessUnit;
using videotest::Bytes;
using videotest::Picture;

// One callback call reduced to plain ints, so tests can compare events without keeping the
// module's data pointer; size is the byte count the module passed.
struct SeenEvent {
  int event;
  int a = 0, b = 0, c = 0;  // event 0: width, height, reserved; 4: channel; 10: the int value
  int size = 0;
};

std::mutex g_mutex;
std::vector<SeenEvent> g_events;

// Reads the format payload only when its size is exactly that of ZvVideoFormatEvent; other events
// keep a, b and c at zero. The lock is taken only for the push, after the payload has been read.
int Callback(int event, const void* data, int size) {
  SeenEvent e{event};
  e.size = size;
  if (event == ZV_EVENT_VIDEO_FORMAT && data != nullptr && size == sizeof(ZvVideoFormatEvent)) {
    const auto* f = static_cast<const ZvVideoFormatEvent*>(data);
    e.a = f->width;
    e.b = f->height;
    e.c = f->reserved;
  } else if (event == ZV_EVENT_VIDEO_FRAME) {
    // For frame events the data pointer is itself the channel number, so it is cast back to an
    // integer and never dereferenced.
    e.a = static_cast<int>(reinterpret_cast<intptr_t>(data));
  } else if (event == ZV_EVENT_VIDEO_CONFIG && data != nullptr) {
    e.a = *static_cast<const int32_t*>(data);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.push_back(e);
  return 0;
}

// Returns a copy taken under the lock, so callers can iterate over it while the callback may still
// append.
std::vector<SeenEvent> Events() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_events;
}
int CountEvents(int event) {
  int n = 0;
  // The bool comparison adds 1 for each matching event and 0 otherwise.
  for (const SeenEvent& e : Events()) n += e.event == event;
  return n;
}

// Sizes are asserted first, so planes of pictures with different sizes are never compared; an
// ASSERT failure here returns only from this helper.
void ExpectSamePicture(const Picture& got, const Picture& want, const std::string& what) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  for (int p = 0; p < 3; ++p) EXPECT_TRUE(got.planes[p] == want.planes[p]) << what << ", plane " << p;
}

// One session of the video module driven as the RTSP module drives it.
class CoreVideoModule : public ::testing::Test {
 protected:
  // Events left over from an earlier test are cleared before zv_init, which may itself raise
  // events.
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_events.clear();
    }
    context_ = zv_init(Callback);
    ASSERT_NE(context_, nullptr);
    module_ = video_module_record();
    ASSERT_NE(module_, nullptr);
  }
  // deinit runs only if Start succeeded and the test did not already close the module itself;
  // zv_deinit always runs.
  void TearDown() override {
    if (started_) module_->deinit(nullptr);
    zv_deinit(context_);
  }
  void Start() {
    ASSERT_EQ(module_->init(nullptr), 0);
    started_ = true;
  }
  // Payload type 96 and an empty sprop by default; the ioctl result is returned so tests can check
  // rejections.
  int Open(int channel, const char* codec, const char* sprop = "") {
    ZvMediaConfig config{channel, codec, 96, sprop, nullptr};
    return module_->ioctl(ZV_IOCTL_MEDIA_INIT, &config, sizeof config);
  }
  // Hands one NAL unit (start code in front) with the presentation time of picture n.
  void Piece(const Bytes& bytes, int n, int marker, int channel = 0) {
    // A 30-per-second clock: seconds are 1000 + n/30 and microseconds are (n%30)*33333, so n=31
    // gives {1001, 33333} and n=30 gives {1001, 0}.
    const ZvPresentationTime pts{1000 + n / 30, (n % 30) * 33333};
    ZvMediaFrame frame{channel, bytes.data(), static_cast<int32_t>(bytes.size()), &pts, marker};
    ASSERT_EQ(module_->ioctl(ZV_IOCTL_MEDIA_DATA, &frame, sizeof frame), 0);
  }
  // All NALs of the unit share picture n's time, and only the last one carries the marker, and
  // only when marker is true; three NALs get markers 0, 0, 1.
  void Feed(const AccessUnit& unit, int n, bool marker = true, int channel = 0) {
    for (size_t i = 0; i < unit.nals.size(); ++i)
      Piece(videotest::WithStartCode(unit.nals[i]), n, marker && i + 1 == unit.nals.size() ? 1 : 0,
            channel);
  }
  // Read from the core state's atomic slot; it is null while the channel has no pipe.
  static dpipe* Pipe(int channel = 0) { return core_state()->video_pipe[channel].load(); }
  // The oldest stored picture of the channel's pipe; false when there is none.
  static bool Take(Picture* out, uint32_t* value = nullptr, int channel = 0) {
    dpipe* pipe = Pipe(channel);
    if (pipe == nullptr) return false;
    dpipe_buffer* buffer = dpipe_try_load_data(pipe);
    if (buffer == nullptr) return false;
    const auto* picture = static_cast<const VideoPicture*>(buffer->pointer);
    out->width = picture->width;
    out->height = picture->height;
    for (int p = 0; p < 3; ++p) {
      // Chroma planes are half size rounded up, so a width of 95 gives 48 columns; only w bytes of
      // each row are copied, which leaves out the linesize padding.
      const int w = p == 0 ? picture->width : (picture->width + 1) / 2;
      const int h = p == 0 ? picture->height : (picture->height + 1) / 2;
      out->planes[p].clear();
      for (int y = 0; y < h; ++y)
        out->planes[p].insert(out->planes[p].end(), picture->data[p] + y * picture->linesize[p],
                              picture->data[p] + y * picture->linesize[p] + w);
    }
    if (value) *value = buffer->value;
    // The buffer goes back to the pipe's free list; without this step the module would run out of
    // buffers to fill.
    dpipe_put_free(pipe, buffer);
    return true;
  }
  // The total of free and stored buffers, read under the pipe's own lock so the two counts agree
  // with each other.
  static int Buffers(dpipe* pipe, int* stored = nullptr) {
    std::lock_guard<std::mutex> lock(pipe->lock);
    if (stored) *stored = pipe->data_count;
    return pipe->free_count + pipe->data_count;
  }
  // The reference decoder must yield exactly one picture per unit, so reference[n] is always the
  // picture of units[n].
  static void Encode(int width, int height, int count, int gop, std::vector<AccessUnit>* units,
                     std::vector<Picture>* reference, std::string* sprop = nullptr) {
    ASSERT_TRUE(videotest::EncodeStream(width, height, count, gop, units, sprop));
    videotest::ReferenceDecoder decoder;
    ASSERT_TRUE(decoder.ok());
    for (const AccessUnit& u : *units) ASSERT_TRUE(decoder.Decode(u, reference));
    ASSERT_EQ(reference->size(), units->size());
  }

  zv_context* context_ = nullptr;
  const zv_module* module_ = nullptr;
  bool started_ = false;
};

TEST_F(CoreVideoModule, PicturesInThePipeMatchADirectDecode) {
  std::vector<AccessUnit> units;
  std::vector<Picture> reference;
  std::string sprop;
  Encode(160, 96, 12, 5, &units, &reference, &sprop);
  LogCapture log;
  // The option is set before Start so that init sees it.
  ASSERT_EQ(zv_setoptInt("decode_video_hw", 1), 0);
  Start();
  ASSERT_EQ(Open(0, "h264", sprop.c_str()), 0);
  // The decoded size counts two parameter-set NALs, each behind a 4-byte start code.
  EXPECT_TRUE(log.Has("video decoder: sprop configured with '" + sprop + "', decoded-size=" +
                      std::to_string(4 + units[0].nals[0].size() + 4 + units[0].nals[1].size()) + "\n"));

  Feed(units[0], 0);
  std::vector<SeenEvent> events = Events();
  // The first unit produces exactly two events: config, with a 4-byte int payload of 1, then
  // format, with the 12-byte size payload.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, ZV_EVENT_VIDEO_CONFIG);
  EXPECT_EQ(events[0].a, 1);
  EXPECT_EQ(events[0].size, 4);
  EXPECT_EQ(events[1].event, ZV_EVENT_VIDEO_FORMAT);
  EXPECT_EQ(events[1].size, 12);
  EXPECT_EQ(events[1].a, 160);
  EXPECT_EQ(events[1].b, 96);
  EXPECT_EQ(events[1].c, 0);
  EXPECT_EQ(context_->video_width[0], 160);
  EXPECT_EQ(context_->video_height[0], 96);
  ASSERT_NE(Pipe(), nullptr);
  EXPECT_EQ(dpipe_lookup("channel-0"), Pipe());
  // This configuration makes a pipe of 8 buffers, all free at this point.
  EXPECT_EQ(Buffers(Pipe()), 8);
  Picture got;
  EXPECT_FALSE(Take(&got)) << "the first picture only announces the size";

  // Each later unit adds exactly one frame event and one stored picture, whose buffer value is a
  // tick count taken during the Feed, so it lies between before and after.
  for (size_t n = 1; n < units.size(); ++n) {
    const uint32_t before = GetTickCount();
    Feed(units[n], static_cast<int>(n));
    const uint32_t after = GetTickCount();
    ASSERT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), static_cast<int>(n));
    EXPECT_EQ(Events().back().a, 0) << "event 4 carries the channel";
    uint32_t value = 0;
    ASSERT_TRUE(Take(&got, &value)) << n;
    ExpectSamePicture(got, reference[n], "picture " + std::to_string(n));
    EXPECT_LE(before, value);
    EXPECT_LE(value, after);
  }
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FORMAT), 1);

  // deinit sends the close event last and removes both the pipe and its "channel-0" name.
  ASSERT_EQ(module_->deinit(nullptr), 0);
  started_ = false;
  EXPECT_EQ(Events().back().event, ZV_EVENT_VIDEO_CLOSE);
  EXPECT_EQ(Pipe(), nullptr);
  EXPECT_EQ(dpipe_lookup("channel-0"), nullptr);
}

// Pieces are gathered by presentation time: the marker ends a unit, and so does a new time.
TEST_F(CoreVideoModule, GathersAccessUnitsByTimeAndMarker) {
  std::vector<AccessUnit> units;
  std::vector<Picture> reference;
  Encode(96, 64, 8, 5, &units, &reference);
  // With a gop of 5, unit 5 is a key unit carrying its own parameter sets.
  ASSERT_EQ(units[5].nals.size(), 3u) << "SPS, PPS and the IDR slice";
  Start();
  ASSERT_EQ(Open(0, "H264"), 0);
  for (int n = 0; n < 5; ++n) Feed(units[n], n);
  Picture got;
  // Pictures 1 to 4 are taken; picture 0 only announced the size.
  for (int n = 1; n < 5; ++n) ASSERT_TRUE(Take(&got));
  ASSERT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), 4);

  // Three pieces with one time, the marker on the last: decoded once, after the third.
  Piece(videotest::WithStartCode(units[5].nals[0]), 5, 0);
  Piece(videotest::WithStartCode(units[5].nals[1]), 5, 0);
  // No picture comes out before the marker arrives.
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), 4);
  Piece(videotest::WithStartCode(units[5].nals[2]), 5, 1);
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), 5);
  ASSERT_TRUE(Take(&got));
  ExpectSamePicture(got, reference[5], "picture 5");

  // The marker of picture 6 is lost: picture 6 is decoded when the pieces of picture 7 begin.
  Feed(units[6], 6, false);
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), 5);
  Feed(units[7], 7);
  // Two frame events: picture 6 is flushed by the change of time, and picture 7 by its own marker.
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), 7);
  ASSERT_TRUE(Take(&got));
  ExpectSamePicture(got, reference[6], "picture 6");
  ASSERT_TRUE(Take(&got));
  ExpectSamePicture(got, reference[7], "picture 7");
}

// A unit the decoder refuses, or one too large to gather, is discarded: the next units decode
// exactly as without it.
TEST_F(CoreVideoModule, BadUnitsAreDiscardedWithoutFreezing) {
  std::vector<AccessUnit> units;
  std::vector<Picture> reference;
  // A gop of 30 makes every unit after the first predicted, so a match after a bad unit shows the
  // decoder state was not disturbed.
  Encode(96, 64, 8, 30, &units, &reference);
  Bytes noStartCode = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  // A slice that names a picture parameter set the stream never sent.
  Bytes unknownPps = {0, 0, 0, 1, 0x41};
  for (int i = 0; i < 64; ++i) unknownPps.push_back(static_cast<uint8_t>(0x9a + i));
  // One byte more than the assembly buffer holds.
  Bytes huge(VIDEO_ASSEMBLY_SIZE + 1, 0x5a);
  struct Case {
    const char* name;
    const Bytes* bytes;
    const char* log;
  } cases[] = {
      {"no start code", &noStartCode, "video decoder: decoding failed"},
      {"unknown parameter set", &unknownPps, "video decoder: decoding failed"},
      {"larger than the buffer", &huge, "WARNING: video private buffer overflow.\n"},
  };
  LogCapture log;
  Start();
  ASSERT_EQ(Open(0, "H264"), 0);
  Feed(units[0], 0);
  // n is the next real unit to feed, and time advances for every feed, so each bad piece stands
  // alone as a unit.
  int n = 1, time = 1;
  Picture got;
  for (const Case& c : cases) {
    const int frames = CountEvents(ZV_EVENT_VIDEO_FRAME);
    Piece(*c.bytes, time++, 1);
    EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), frames) << c.name;
    bool logged = false;
    // rfind with position 0 is a prefix test, because failure lines may carry more text after the
    // expected start.
    for (const std::string& line : log.Lines()) logged |= line.rfind(c.log, 0) == 0;
    EXPECT_TRUE(logged) << c.name;
    // Two real units follow each case, so across the three cases n runs from 1 to 6.
    for (int k = 0; k < 2; ++k, ++n) {
      Feed(units[n], time++);
      EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), frames + k + 1) << c.name;
      ASSERT_TRUE(Take(&got)) << c.name;
      ExpectSamePicture(got, reference[n], std::string(c.name) + ", picture " + std::to_string(n));
    }
  }
  EXPECT_EQ(log.Count("WARNING: video private buffer overflow.\n"), 1);
}

// Pictures of another size than the pipe's are dropped, never written into its buffers.
// The stream changes its picture size: the host hears the close of the old pipe, then the new
// size, and every picture of the new size reaches the new pipe (the first one included).
TEST_F(CoreVideoModule, ASizeChangeMakesThePipeAnewAndAnnouncesTheSize) {
  std::vector<AccessUnit> big, small;
  std::vector<Picture> bigRef, smallRef;
  Encode(160, 96, 3, 30, &big, &bigRef);
  Encode(96, 64, 3, 30, &small, &smallRef);
  LogCapture log;
  Start();
  ASSERT_EQ(Open(0, "H264"), 0);
  int time = 0;
  Feed(big[0], time++);
  Feed(big[1], time++);
  // big[0] only announces the size, so one frame event comes from big[1].
  ASSERT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), 1);
  Picture got;
  ASSERT_TRUE(Take(&got));
  ExpectSamePicture(got, bigRef[1], "picture 1");

  // Events from index before onward come from the small stream.
  const size_t before = Events().size();
  for (const AccessUnit& u : small) Feed(u, time++);
  std::vector<SeenEvent> events = Events();
  ASSERT_GE(events.size(), before + 2);
  EXPECT_EQ(events[before].event, ZV_EVENT_VIDEO_CLOSE);
  EXPECT_EQ(events[before + 1].event, ZV_EVENT_VIDEO_FORMAT);
  EXPECT_EQ(events[before + 1].a, 96);
  EXPECT_EQ(events[before + 1].b, 64);
  EXPECT_EQ(context_->video_width[0], 96);
  EXPECT_EQ(context_->video_height[0], 64);
  EXPECT_EQ(log.Count("video decoder: picture 96x64 (format 0) replaces 160x96 (format 0); frame pipe made anew\n"), 1);
  ASSERT_NE(Pipe(), nullptr);
  EXPECT_EQ(dpipe_lookup("channel-0"), Pipe());
  // All three small pictures reach the new pipe, the first one included, unlike the very first
  // picture of the session.
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), 1 + static_cast<int>(small.size()));
  for (size_t n = 0; n < small.size(); ++n) {
    ASSERT_TRUE(Take(&got)) << n;
    ExpectSamePicture(got, smallRef[n], "small picture " + std::to_string(n));
  }

  // And back to the first size.
  Feed(big[0], time++);
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FORMAT), 3);
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_CLOSE), 2);
  ASSERT_TRUE(Take(&got));
  ExpectSamePicture(got, bigRef[0], "picture 0 again");
}

// b_show_yuv: pipes of 2 buffers; with nobody taking pictures the oldest one is reused.
TEST_F(CoreVideoModule, ShowYuvPipeOfTwoReusesTheOldestPicture) {
  std::vector<AccessUnit> units;
  std::vector<Picture> reference;
  Encode(96, 64, 6, 30, &units, &reference);
  ASSERT_EQ(zv_setoptInt("b_show_yuv", 1), 0);
  Start();
  ASSERT_EQ(Open(0, "H264"), 0);
  for (int n = 0; n < 6; ++n) Feed(units[n], n);
  ASSERT_NE(Pipe(), nullptr);
  int stored = 0;
  // With show-yuv the pipe has only 2 buffers; five pictures were stored, so both buffers are
  // full.
  EXPECT_EQ(Buffers(Pipe(), &stored), 2);
  EXPECT_EQ(stored, 2);
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), 5);
  Picture got;
  ASSERT_TRUE(Take(&got));
  // Pictures 1 to 3 were overwritten, so the oldest that remains is 4.
  ExpectSamePicture(got, reference[4], "picture 4");
  ASSERT_TRUE(Take(&got));
  ExpectSamePicture(got, reference[5], "picture 5");
}

TEST_F(CoreVideoModule, OpenAndIoctlResults) {
  LogCapture log;
  Start();
  struct Case {
    int channel;
    const char* codec;
    int result;
  } cases[] = {
      {0, "H265", -1}, {0, "PCMU", -1}, {0, nullptr, -1}, {2, "H264", -1},
      {-1, "H264", -1}, {1, "h264", 0},  {0, "H264", 0},
  };
  // Only H264, in any letter case, on channels 0 and 1 is accepted; other codecs, a null codec and
  // channels 2 and -1 return -1.
  for (const Case& c : cases) EXPECT_EQ(Open(c.channel, c.codec), c.result) << c.channel << " " << (c.codec ? c.codec : "null");
  EXPECT_TRUE(log.Has("ga_lookup[PCMU]: codec id not found\n"));
  ZvMediaConfig config{0, "H264", 96, "", nullptr};
  // A size one byte short, an unknown request number and null data are each rejected.
  EXPECT_EQ(module_->ioctl(ZV_IOCTL_MEDIA_INIT, &config, sizeof config - 1), -1);
  EXPECT_EQ(module_->ioctl(7, &config, sizeof config), -1);
  EXPECT_EQ(module_->ioctl(ZV_IOCTL_MEDIA_DATA, nullptr, sizeof(ZvMediaFrame)), -1);
  // Frames on a channel out of range, or empty ones, are ignored.
  const uint8_t bytes[] = {0, 0, 0, 1, 0x65};
  const ZvPresentationTime pts{1, 0};
  ZvMediaFrame frames[] = {{5, bytes, 5, &pts, 1}, {0, bytes, 0, &pts, 1}, {0, nullptr, 5, &pts, 1}};
  // All three frames return 0 and produce no format event; two of them log an empty buffer.
  for (ZvMediaFrame& f : frames) EXPECT_EQ(module_->ioctl(ZV_IOCTL_MEDIA_DATA, &f, sizeof f), 0);
  EXPECT_EQ(log.Count("empty buffer\n"), 2);
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FORMAT), 0);
}

TEST_F(CoreVideoModule, InitReportsTheDelayAndDeinitClosesWithoutPictures) {
  struct Case {
    int delay;
    const char* line;
  } cases[] = {{0, "VideoTaker: max tolerable video delay disabled.\n"},
               {200000, "VideoTaker: max tolerable video delay = 200000us\n"}};
  for (const Case& c : cases) {
    LogCapture log;
    context_->max_video_delay = c.delay;
    Start();
    EXPECT_TRUE(log.Has(c.line)) << c.delay;
    ASSERT_EQ(module_->deinit(nullptr), 0);
    started_ = false;
    EXPECT_EQ(Events().back().event, ZV_EVENT_VIDEO_CLOSE);
    EXPECT_EQ(Pipe(), nullptr);
  }
  // Each init emits one config event even without an Open, so two cases give 2.
  EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_CONFIG), 2);
}

// With a max delay, a unit whose time lies far behind the first unit's is not decoded.
TEST_F(CoreVideoModule, UnitsLaggingBeyondTheMaxDelayAreDropped) {
  std::vector<AccessUnit> units;
  std::vector<Picture> reference;
  Encode(96, 64, 2, 30, &units, &reference);
  ASSERT_EQ(units[1].nals.size(), 1u);
  const struct {
    int delay;
    int frames;
  } cases[] = {{0, 1}, {200000, 0}};
  for (const auto& c : cases) {
    LogCapture log;
    // The delay is set before Start, which reads it; events are cleared per case because SetUp
    // clears them only once.
    context_->max_video_delay = c.delay;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_events.clear();
    }
    Start();
    ASSERT_EQ(Open(0, "H264"), 0);
    Feed(units[0], 30);  // presentation time 1001.0
    // A lag of one second: ignored with the delay disabled, and beyond the 200000 us limit
    // otherwise.
    Feed(units[1], 0);   // 1000.0: a second behind the first unit
    EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FORMAT), 1) << c.delay;
    EXPECT_EQ(CountEvents(ZV_EVENT_VIDEO_FRAME), c.frames) << c.delay;
    int dropped = 0;
    for (const std::string& line : log.Lines()) dropped += line.rfind("drop_frame: packet dropped (delay=", 0) == 0;
    EXPECT_EQ(dropped, 1 - c.frames) << c.delay;
    ASSERT_EQ(module_->deinit(nullptr), 0);
    started_ = false;
  }
}

// The drop rule on units of given NAL types and lags.
TEST(CoreVideoDropRule, KeepsParameterSetsAndTheUnitsTheyProtect) {
  // Times here are in microseconds; the first unit, a type 5 slice at pts {100, 0} arriving at t0,
  // sets the references.
  const int64_t t0 = 5000000000;
  // 0x60 | type places the type in the low five bits of the H.264 NAL header byte after the 4-byte
  // start code.
  auto unit = [](int type) { return Bytes{0, 0, 0, 1, static_cast<uint8_t>(0x60 | type), 0x88}; };
  struct Step {
    int type;      // NAL unit type; -1: no start code
    int lagMs;     // lag behind real time
    bool dropped;
  };
  struct Case {
    const char* name;
    int64_t maxDelay;
    int codec;
    std::vector<Step> steps;  // after the first unit (which sets the references)
  } cases[] = {
      {"disabled", 0, AV_CODEC_ID_H264, {{1, 5000, false}, {1, 9000, false}}},
      {"SPS protects two", 200000, AV_CODEC_ID_H264,
       {{7, 300, false}, {1, 300, false}, {1, 300, false}, {1, 300, true}}},
      {"PPS protects one", 200000, AV_CODEC_ID_H264, {{8, 300, false}, {1, 300, false}, {1, 300, true}}},
      {"FU-A kept", 200000, AV_CODEC_ID_H264, {{28, 900, false}, {28, 900, false}, {1, 900, true}}},
      {"within the delay", 200000, AV_CODEC_ID_H264, {{1, 200, false}, {1, 201, true}}},
      {"no start code", 200000, AV_CODEC_ID_H264, {{-1, 900, false}}},
      {"other codec", 200000, AV_CODEC_ID_AAC, {{1, 900, false}}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    VideoDropState state{};
    const Bytes first = unit(5);
    const ZvPresentationTime pts0{100, 0};
    EXPECT_FALSE(video_drop_frame(&state, c.maxDelay, c.codec, first.data(), 6, pts0, t0)) << c.name;
    int n = 0;
    for (const Step& s : c.steps) {
      ++n;
      // Each unit is 40 ms later in the stream and arrives lagMs behind it.
      const ZvPresentationTime pts{100, n * 40000};
      // Unit n is due at t0 + n*40000 us and arrives lagMs later; for example n=2 with lag 300
      // gives t0 + 380000.
      const int64_t now = t0 + n * 40000 + s.lagMs * 1000;
      const Bytes bytes = s.type < 0 ? Bytes{0x65, 1, 2, 3} : unit(s.type);
      EXPECT_EQ(video_drop_frame(&state, c.maxDelay, c.codec, bytes.data(), static_cast<int>(bytes.size()), pts, now),
                s.dropped)
          << c.name << ", unit " << n;
      if (s.dropped) {
        EXPECT_TRUE(log.Has("drop_frame: packet dropped (delay=" + std::to_string(s.lagMs * 1000) + "us)\n")) << c.name;
      }
    }
    bool initialised = false;
    for (const std::string& line : log.Lines()) initialised |= line.rfind("rtspclient: frame dropping initialized", 0) == 0;
    // The initialisation line is logged only when a positive max delay is given.
    EXPECT_EQ(initialised, c.maxDelay > 0) << c.name;
  }
}

}  // namespace
