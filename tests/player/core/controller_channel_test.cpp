#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "event_recorder.h"
#include "log_capture.h"
#include "loopback_peers.h"
#include "player/core/controller.h"
#include "player/core/controller_message.h"
#include "player/core/zv_api.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const ControllerMessage& m) {
  return Bytes(m.bytes, m.bytes + ControllerMessageSize(&m));
}

// Wire bytes that BuildCommandMessage(&m, 257, 6) must produce; the TCP tests send them without
// building a message.
const Bytes kCommand257_6 = {0x00, 0x0C, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x06};

class CoreControllerChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stopping first ensures no session from an earlier test is still running when the recorder is
    // reset.
    zv_stop();
    EventRecorder::Instance().Reset();
    context_ = zv_init(EventRecorder::Callback);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    zv_stop();
    zv_deinit(context_);
  }
  // Starts a session whose device is 127.0.0.1 with its controller on `port`.
  void Start(int port, bool overTcp, const std::vector<sockaddr_in>* routes) {
    zv_setoptInt("port_ctrl", port);
    zv_setoption("control_over_tcp", overTcp ? "1" : "0");
    // zv_start takes the address of a void* that points at the route vector; without routes it
    // gets null.
    void* list = const_cast<std::vector<sockaddr_in>*>(routes);
    ASSERT_EQ(zv_start("rtsp://127.0.0.1:8554/desktop", routes ? &list : nullptr), 0);
  }
  bool Send(const Bytes& bytes) { return zv_sendEvent(bytes.data(), static_cast<int>(bytes.size())) == 0; }
  zv_context* context_ = nullptr;
};

TEST_F(CoreControllerChannel, UdpReachesEveryRouteOnceAndTheDeviceLast) {
  LogCapture log;
  UdpReceiver device("127.0.0.1"), route1("127.0.0.2"), route2("127.0.0.3");
  ASSERT_TRUE(device.ok() && route1.ok() && route2.ok());
  const std::vector<sockaddr_in> routes = {
      route1.address(),
      device.address(),                                           // the device itself: not twice
      LoopbackAddress("255.255.255.255", route1.port()),          // broadcast: refused
      LoopbackAddress("127.0.0.4", 0),                            // no port: the send fails, the rest go on
      route2.address(),
  };
  Start(device.port(), false, &routes);
  // Messages are sent only after the thread has reported status 1.
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 1, 0));

  ControllerMessage command, button;
  BuildCommandMessage(&command, 257, 6);
  BuildMouseButtonMessage(&button, 1, 100, 200, 720, 1280);
  ASSERT_EQ(ToBytes(command), kCommand257_6);
  ASSERT_TRUE(Send(ToBytes(command)));
  ASSERT_TRUE(Send(ToBytes(button)));

  const std::vector<Bytes> expected = {kCommand257_6, ToBytes(button)};
  std::vector<std::vector<Datagram>> got(3);
  UdpReceiver* receivers[3] = {&route1, &route2, &device};
  for (int r = 0; r < 3; ++r) {
    for (size_t i = 0; i < expected.size(); ++i) {
      Datagram d;
      ASSERT_TRUE(receivers[r]->Receive(&d, 20000)) << "receiver " << r << " message " << i;
      EXPECT_EQ(d.bytes, expected[i]) << "receiver " << r << " message " << i;
      got[r].push_back(d);
    }
    Datagram extra;
    // A second copy, as the device listed among the routes could cause, would arrive within this
    // 200 ms wait.
    EXPECT_FALSE(receivers[r]->Receive(&extra, 200)) << "receiver " << r << " got a duplicate";
  }
  // Per message: the routes in list order, then the device.
  for (size_t i = 0; i < expected.size(); ++i) {
    // Arrival times must not go backwards from route1 to route2 to the device.
    EXPECT_LE(got[0][i].arrivalNs, got[1][i].arrivalNs);
    EXPECT_LE(got[1][i].arrivalNs, got[2][i].arrivalNs);
  }
  EXPECT_EQ(log.Count("controller client-send(udp): 22\n"), 2);
  ASSERT_EQ(zv_stop(), 0);
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_CTRL_STATUS),
            (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
  EXPECT_TRUE(log.Has("controller client-thread terminated\n"));
}

TEST_F(CoreControllerChannel, TcpSendsTheHandshakeThenTheMessages) {
  TcpListener listener;
  ASSERT_TRUE(listener.ok());
  Start(listener.port(), true, nullptr);
  ASSERT_TRUE(listener.Accept(20000));
  const Bytes handshake = {0x0B, 0x5A, 0x56, 0x43, 0x74, 0x72, 0x6C, 0x56, 0x30, 0x31, 0x00};
  // The handshake comes first on the stream, before any message.
  EXPECT_EQ(listener.Read(handshake.size(), 20000), handshake);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 1, 0));

  ControllerMessage text;
  BuildTextMessage(&text, "hello", 5);
  ASSERT_TRUE(Send(kCommand257_6));
  ASSERT_TRUE(Send(ToBytes(text)));
  Bytes expected = kCommand257_6;
  const Bytes textBytes = ToBytes(text);
  expected.insert(expected.end(), textBytes.begin(), textBytes.end());
  // TCP keeps no message boundaries, so both messages are read as one run of bytes.
  EXPECT_EQ(listener.Read(expected.size(), 20000), expected);
  ASSERT_EQ(zv_stop(), 0);
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_CTRL_STATUS),
            (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
}

TEST_F(CoreControllerChannel, TcpSendErrorsAreLoggedAndTheChannelGoesOn) {
  LogCapture log;
  {
    TcpListener listener;
    ASSERT_TRUE(listener.ok());
    Start(listener.port(), true, nullptr);
    ASSERT_TRUE(listener.Accept(20000));
    ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 1, 0));
  }  // the device goes away
  bool failed = false;
  // The failure can surface only on a later send, so sends repeat every 50 ms, up to 400 times (20
  // s), until a tcp send error is logged.
  for (int i = 0; i < 400 && !failed; ++i) {
    ASSERT_TRUE(Send(kCommand257_6));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto& line : log.Lines())
      if (line.rfind("controller client-send(tcp): ", 0) == 0) failed = true;
  }
  EXPECT_TRUE(failed);
  // A send error neither ends the thread nor raises a status; status 2 comes only with zv_stop.
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_CTRL_STATUS), (std::vector<std::pair<int, int>>{{1, 0}}));
  ASSERT_EQ(zv_stop(), 0);
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_CTRL_STATUS),
            (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}}));
}

TEST_F(CoreControllerChannel, TcpWithoutListenerReportsFailureThenTheEnd) {
  LogCapture log;
  TcpListener closedPort(false);  // bound, not listening: connections are refused
  ASSERT_TRUE(closedPort.ok());
  Start(closedPort.port(), true, nullptr);
  // A refused connect ends the thread by itself, reporting -1 and then 2 without zv_stop.
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 2, 0));
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_CTRL_STATUS),
            (std::vector<std::pair<int, int>>{{-1, 0}, {2, 0}}));
  EXPECT_TRUE(log.Has("controller client-connect: Connection refused\n"));
  // Later messages are dropped silently (other modules of the session may still log).
  auto controllerLines = [&log] {
    size_t n = 0;
    for (const auto& line : log.Lines()) n += line.rfind("controller", 0) == 0;
    return n;
  };
  const size_t lines = controllerLines();
  // Send still answers success while the message is dropped with no controller log line.
  EXPECT_TRUE(Send(kCommand257_6));
  EXPECT_EQ(controllerLines(), lines);
  EXPECT_EQ(zv_stop(), 0);
}

TEST_F(CoreControllerChannel, EmptyMessageEndsTheThread) {
  LogCapture log;
  UdpReceiver device("127.0.0.1");
  ASSERT_TRUE(device.ok());
  Start(device.port(), false, nullptr);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 1, 0));
  // An empty message is accepted and ends the thread, which reports status 2; nothing sent
  // afterwards reaches the device.
  EXPECT_EQ(zv_sendEvent(nullptr, 0), 0);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 2, 0));
  EXPECT_TRUE(log.Has("controller client: null messgae received, terminate the thread.\n"));
  EXPECT_TRUE(Send(kCommand257_6));
  Datagram d;
  EXPECT_FALSE(device.Receive(&d, 200));
  EXPECT_EQ(zv_stop(), 0);
  // zv_stop adds no second end status for a thread already gone.
  EXPECT_EQ(EventRecorder::Instance().Statuses(ZV_EVENT_CTRL_STATUS).size(), 2u);
}

TEST_F(CoreControllerChannel, OversizedMessageIsDroppedWithBothMessages) {
  LogCapture log;
  UdpReceiver device("127.0.0.1");
  ASSERT_TRUE(device.ok());
  Start(device.port(), false, nullptr);
  ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 1, 0));
  Bytes big(85, 0x41);
  // As the log shows, an 85-byte payload counts as 89 against a limit of 88, so it is dropped; 84
  // bytes is the largest that passes, checked below.
  EXPECT_TRUE(Send(big));
  EXPECT_TRUE(log.Has("controller queue: msg size exceeded (89 > 88).\n"));
  EXPECT_TRUE(log.Has("controller client-sendmsg: queue full, message dropped.\n"));
  // A negative size and a null buffer with a size are dropped with the same log line, three in
  // all.
  EXPECT_EQ(zv_sendEvent(big.data(), -1), 0);
  EXPECT_EQ(zv_sendEvent(nullptr, 12), 0);
  EXPECT_EQ(log.Count("controller client-sendmsg: queue full, message dropped.\n"), 3);
  Bytes largest(84, 0x42);
  EXPECT_TRUE(Send(largest));
  Datagram d;
  ASSERT_TRUE(device.Receive(&d, 20000));
  EXPECT_EQ(d.bytes, largest);
}

TEST_F(CoreControllerChannel, UnusableDeviceAddressStartsNoThread) {
  LogCapture log;
  zv_setoptInt("port_ctrl", 6000);
  // A broadcast host fails name resolution, so zv_start still returns 0 but no controller thread
  // runs and no status is raised.
  ASSERT_EQ(zv_start("rtsp://255.255.255.255/desktop", nullptr), 0);
  EXPECT_EQ(zv_stop(), 0);
  EXPECT_TRUE(log.Has("Name resolution failed: 255.255.255.255\n"));
  EXPECT_TRUE(EventRecorder::Instance().Statuses(ZV_EVENT_CTRL_STATUS).empty());
}

TEST(CoreControllerDestinations, RoutesInOrderWithoutTheDeviceOrUnusableAddressesThenTheDevice) {
  LogCapture log;
  const sockaddr_in device = LoopbackAddress("127.0.0.1", 6000);
  const std::vector<sockaddr_in> routes = {
      LoopbackAddress("127.0.0.9", 6000), LoopbackAddress("127.0.0.1", 6000), LoopbackAddress("127.0.0.1", 6001),
      LoopbackAddress("0.0.0.0", 6000),   LoopbackAddress("224.0.0.1", 6000), LoopbackAddress("255.255.255.255", 6000),
      LoopbackAddress("127.0.0.8", 6000),
  };
  auto list = controller_build_destinations(&routes, device);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(IPv4ToText(list[0].sin_addr.s_addr), "127.0.0.9");
  EXPECT_EQ(ntohs(list[1].sin_port), 6001);
  EXPECT_EQ(IPv4ToText(list[2].sin_addr.s_addr), "127.0.0.8");
  EXPECT_EQ(IPv4ToText(list[3].sin_addr.s_addr), "127.0.0.1");
  EXPECT_EQ(ntohs(list[3].sin_port), 6000);
  // Without routes the list holds only the device.
  EXPECT_EQ(controller_build_destinations(nullptr, device).size(), 1u);
  // A request the controller does not handle returns -1.
  EXPECT_EQ(controller_ioctl(14, nullptr, 0), -1);
}
}  // namespace
