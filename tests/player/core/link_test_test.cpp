// The link test and the quality reports: LINKTEST timing and refusals against the device peer,
// the request delay and the report line.
#include "player/core/link_test.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "log_capture.h"
#include "player/core/qos_report.h"
#include "player/core/rtsp_session.h"
#include "player/core/zv_api.h"
#include "rtsp/sdp.h"
#include "rtsp_test_support.h"
#include "tests/peers/device_peer_runner.h"

namespace {

TEST(CoreLinkTest, NextRequestIsTimedFromThePreviousSending) {
  struct Case {
    int64_t lastSendUs;
    int32_t periodMs;
    int64_t nowUs;
    int64_t delayUs;
  };
  const Case cases[] = {
      {1000000, 5000, 1000000, 5000000},  // right after sending
      {1000000, 5000, 3500000, 2500000},  // part of the period has passed
      {1000000, 5000, 7000000, -1000000},  // overdue: runs at the next step
      {0, 0, 0, 1000},                    // a period below 1 ms counts as 1 ms
      {0, 100000, 0, 100000000},          // the longest period, without overflow
  };
  for (const Case& c : cases) EXPECT_EQ(link_test_delay_us(c.lastSendUs, c.periodMs, c.nowUs), c.delayUs);
}

TEST(CoreLinkTest, StartsOnlyWithAPeriodAClientAndAnEnvironment) {
  LogCapture log;
  zv_context* context = zv_init(nullptr);
  ASSERT_NE(context, nullptr);
  zvrtsp::BasicTaskScheduler scheduler;
  ourRTSPClient client(scheduler, "rtsp://127.0.0.1:9/desktop");
  EXPECT_EQ(link_test_start(&client), -1);  // not initialised
  link_test_init(&scheduler);
  EXPECT_EQ(link_test_start(&client), -1);  // live_check_timer 0
  zv_setoptInt("live_check_timer", 5);
  EXPECT_EQ(link_test_start(nullptr), -1);
  EXPECT_EQ(link_test_start(&client), 0);
  link_test_stop();
  EXPECT_EQ(link_test_start(&client), -1);  // stopped
  EXPECT_TRUE(log.Has("link-measurement: initialized.\n"));
  EXPECT_TRUE(log.Has("link-measurement: deinitialized.\n"));
  zv_deinit(context);
}

TEST(CoreQosReport, ReportLineOfAnInterval) {
  struct Case {
    uint32_t base, highest, received;   // totals of the statistics
    uint64_t bytes;
    uint32_t priorExpected, priorReceived;
    double priorKb;
    int64_t elapsedUs;
    const char* line;
  };
  const Case cases[] = {
      {1, 20000, 19900, 2500000, 0, 0, 0, 30000000,
       "# 100.000042 H264-report: 2500KB rcvd; pkt-loss=100/20000,0.50%; bitrate=667Kbps; jitter=12 (freq=90000Hz)\n"},
      {1, 20000, 19900, 2500000, 20000, 19900, 2500, 30000000,
       "# 100.000042 H264-report: 0KB rcvd; pkt-loss=0/0,0.00%; bitrate=0Kbps; jitter=12 (freq=90000Hz)\n"},
      {1, 1000, 1000, 1000000, 500, 490, 500, 0,
       "# 100.000042 H264-report: 500KB rcvd; pkt-loss=-10/500,-2.00%; bitrate=0Kbps; jitter=12 (freq=90000Hz)\n"},
  };
  for (const Case& c : cases) {
    QosSourceEntry entry{};
    snprintf(entry.name, sizeof entry.name, "H264");
    entry.expected = c.priorExpected;
    entry.received = c.priorReceived;
    entry.kbytes = c.priorKb;
    zvrtsp::ReceptionStats stats;
    stats.baseExtSeq = c.base;
    stats.highestExtSeq = c.highest;
    stats.packetsReceived = c.received;
    stats.bytesReceived = c.bytes;
    stats.jitter = 12.7;
    EXPECT_EQ(qos_report_line(&entry, stats, 90000, 100, 42, c.elapsedUs), c.line);
    EXPECT_EQ(entry.expected, c.highest - c.base + 1);
    EXPECT_EQ(entry.received, c.received);
    EXPECT_DOUBLE_EQ(entry.kbytes, c.bytes / 1000.0);
  }
}

TEST(CoreQosReport, AtMostThreeUsableSources) {
  LogCapture log;
  zvrtsp::BasicTaskScheduler scheduler;
  zvrtsp::SdpMedia media;
  media.medium = "video";
  media.codecName = "H264";
  media.clockRate = 90000;
  zvrtsp::RTPSource source(scheduler, media);
  EXPECT_EQ(qos_report_start(), -1);  // not initialised
  qos_report_init(&scheduler);
  EXPECT_EQ(qos_report_start(), -1);  // no source
  EXPECT_EQ(qos_report_add_source("H264", nullptr), -1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(qos_report_add_source("H264", &source), 0);
  EXPECT_EQ(qos_report_add_source("H264", &source), -1);
  EXPECT_EQ(qos_report_source_count(), 3);
  EXPECT_EQ(qos_report_start(), 0);
  qos_report_stop();
  EXPECT_EQ(qos_report_source_count(), 0);
  EXPECT_TRUE(log.Has("qos-measurement: invalid RTPSource object.\n"));
  EXPECT_TRUE(log.Has("qos-measurement: too many channels (limit=3).\n"));
  EXPECT_TRUE(log.Has("qos-measurement: deinitialized.\n"));
}

class CoreLinkTestWithDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    zv_stop();
    EventRecorder::Instance().Reset();
    VideoRecorder::Instance().Reset();
    VideoRecorder::Instance().Install();
    context_ = zv_init(TestCallback);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    zv_stop();
    zv_deinit(context_);
    rtsp_set_video_module(nullptr);
    peer_.Stop();
  }
  void Start(const std::vector<std::string>& extra, int liveCheckTimer) {
    std::vector<std::string> args = {"--width", "176", "--height", "144", "--fps", "15"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string error;
    ASSERT_TRUE(peer_.Start(args, &error)) << error;
    zv_setoption("playarg", "imagelevel#2#platform#1");
    zv_setoptInt("live_check_timer", liveCheckTimer);
    zv_setoptInt("rtsp_over_tcp", 1);
    zv_setoptInt("port_ctrl", peer_.Ports().ctrl);
    ASSERT_EQ(zv_start(peer_.RtspUrl().c_str(), nullptr), 0);
  }
  bool IsLinkTest(const Json::Value& r) { return r["method"].asString() == "LINKTEST"; }
  zvtest::DevicePeerRunner peer_;
  zv_context* context_ = nullptr;
};

TEST_F(CoreLinkTestWithDevice, RequestsGoOutEveryPeriodOnTheSession) {
  Start({}, 5);
  std::vector<Json::Value> found;
  ASSERT_TRUE(peer_.WaitForRecords("rtsp", 3, 20000, &found, [this](const Json::Value& r) { return IsLinkTest(r); }));
  for (size_t i = 0; i < found.size(); ++i) {
    bool hasSession = false;
    for (const Json::Value& h : found[i]["headers"]) hasSession |= h[0].asString() == "Session";
    EXPECT_TRUE(hasSession);
    EXPECT_EQ(found[i]["body"].asString(), "");
    if (i > 0) {
      EXPECT_GE(found[i]["t"].asInt64() - found[i - 1]["t"].asInt64(), 4000);
    }
  }
  EXPECT_EQ(CountStatus(3, 0), 0);  // answered 200: the session goes on
}

TEST_F(CoreLinkTestWithDevice, RefusedRequestEndsTheModuleForGood) {
  LogCapture log;
  Start({"--linktest-code", "404"}, 1);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_RTSP_STATUS, 3, 0, std::chrono::seconds(30)));
  ASSERT_TRUE(peer_.WaitForRecords("rtsp", 1, 10000, nullptr,
                                   [](const Json::Value& r) { return r["method"].asString() == "TEARDOWN"; }));
  EXPECT_EQ(zv_reconnect(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  int describes = 0;
  for (const Json::Value& r : peer_.Records("rtsp")) describes += r["method"].asString() == "DESCRIBE";
  EXPECT_EQ(describes, 1);
  EXPECT_EQ(CountStatus(1, 1), 1);  // only the video SETUP of the first session
  EXPECT_EQ(CountStatus(3, 0), 1);
  EXPECT_TRUE(log.Has("link-measurement: deinitialized.\n"));
}

}  // namespace
