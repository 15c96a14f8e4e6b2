// The player's input reaches the device peer's controller recorder as the exact datagrams,
// through a real session of the streaming core.
#include <gtest/gtest.h>

#include "platform/text/codepage.h"
#include "platform/ui/input.h"
#include "player/core/zv_api.h"
#include "player/input/key_input.h"
#include "player/input/pointer_input.h"
#include "player/input/text_input.h"
#include "recording_sink.h"
#include "tests/peers/device_peer_runner.h"
#include "tests/player/core/event_recorder.h"
#include "tests/player/core/loopback_peers.h"

namespace {

class ControllerPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(peer_.Start({}, &error)) << error;
    ASSERT_TRUE(route_.ok());
    // Stops any session left running before a new context is made.
    zv_stop();
    EventRecorder::Instance().Reset();
    context_ = zv_init(EventRecorder::Callback);
    ASSERT_NE(context_, nullptr);
    // Sends the controller traffic over UDP to the peer's control port.
    zv_setoptInt("port_ctrl", peer_.Ports().ctrl);
    zv_setoption("control_over_tcp", "0");
    routes_ = {route_.address()};
    // zv_start receives a pointer to this pointer; routes_ is a member, so it stays alive for the
    // whole session.
    void* list = &routes_;
    // No RTSP server behind this URL: the controller channel starts on its own.
    ASSERT_EQ(zv_start("rtsp://127.0.0.1:9/desktop", &list), 0);
    // The test waits until the controller channel reports status 1 before any input is sent.
    ASSERT_TRUE(EventRecorder::Instance().WaitForStatus(ZV_EVENT_CTRL_STATUS, 1, 0));
  }
  void TearDown() override {
    zv_stop();
    zv_deinit(context_);
  }
  zvtest::DevicePeerRunner peer_;
  UdpReceiver route_{"127.0.0.2"};
  std::vector<sockaddr_in> routes_;
  zv_context* context_ = nullptr;
};

TEST_F(ControllerPeer, ClickDragPinchKeysAndPasteArriveExactly) {
  InputSender sender;  // the session's controller channel
  PointerInput pointer(sender);
  KeyInput keys;
  TextInput text(sender);
  ASSERT_TRUE(text.Start());
  VideoGeometry g;
  // A 480 by 854 video rectangle; every pointer message carries these two dimensions.
  g.rect.right = 480;
  g.rect.bottom = 854;

  std::vector<Bytes> expected;
  // A click, and a drag.
  pointer.HandleMouseMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pos(100, 200), g);
  pointer.HandleMouseMessage(WM_LBUTTONUP, 0, Pos(100, 200), g);
  pointer.HandleMouseMessage(WM_LBUTTONDOWN, MK_LBUTTON, Pos(10, 20), g);
  pointer.HandleMouseMessage(WM_MOUSEMOVE, MK_LBUTTON, Pos(30, 60), g);
  pointer.HandleMouseMessage(WM_LBUTTONUP, 0, Pos(30, 60), g);
  expected.push_back(ButtonMsg(1, 100, 200, 480, 854));
  expected.push_back(ButtonMsg(0, 100, 200, 480, 854));
  expected.push_back(ButtonMsg(1, 10, 20, 480, 854));
  expected.push_back(MotionMsg(30, 60, 480, 854));
  expected.push_back(ButtonMsg(0, 30, 60, 480, 854));
  // A right-button pinch.
  pointer.HandleMouseMessage(WM_RBUTTONDOWN, MK_RBUTTON, Pos(200, 300), g);
  pointer.HandleMouseMessage(WM_MOUSEMOVE, MK_RBUTTON, Pos(180, 300), g);
  pointer.HandleMouseMessage(WM_RBUTTONUP, 0, Pos(180, 300), g);
  // The pinch makes two touch points 50 above and below the press; moving 20 to the left brings
  // them to 30 from the centre, at 270 and 330.
  expected.push_back(TouchMsg(kTouchPointerDown, 200, 250, 200, 350, 480, 854));
  expected.push_back(TouchMsg(kTouchMove, 200, 270, 200, 330, 480, 854));
  expected.push_back(TouchMsg(kTouchPointerUp, 200, 270, 200, 330, 480, 854));
  // Each key.
  const std::pair<int, Bytes> keyTable[] = {
      {VK_ESCAPE, CommandMsg(257, 5)}, {VK_BACK, CommandMsg(258, 1)}, {VK_DELETE, CommandMsg(258, 1)},
      {VK_RETURN, CommandMsg(258, 2)}, {VK_RIGHT, CommandMsg(258, 3)}, {VK_LEFT, CommandMsg(258, 4)},
      {VK_UP, CommandMsg(258, 5)},     {VK_DOWN, CommandMsg(258, 6)},
  };
  for (const auto& k : keyTable) {
    // Escape maps to class 257 code 5; the other keys map to class 258, with Back and Delete
    // sharing code 1.
    KeyDecision d = keys.OnKeyDown(k.first, zv_tick());
    ASSERT_TRUE(d.sendCommand);
    pointer.SendCommandKey(d.commandClass, d.commandCode);
    expected.push_back(k.second);
  }
  // The toolbar's device keys.
  for (const char16_t* button : {u"btn_home", u"btn_vol_add", u"btn_vol_min", u"btn_clean", u"btn_back"}) {
    uint32_t code = 0;
    ASSERT_TRUE(DeviceKeyOfButton(button, &code));
    pointer.SendCommandKey(kDeviceKeyClass, code);
    expected.push_back(CommandMsg(257, code));
  }
  // A paste whose first piece ends exactly at 59 bytes with a three-byte character.
  const std::string pasted = std::string(56, 'p') + u8"中文😀";
  const std::u16string units = codepage::Utf8ToUtf16(pasted);
  ASSERT_EQ(text.Append(units.data(), static_cast<int>(units.size())), static_cast<int>(units.size()));
  expected.push_back(TextMsg(std::string(56, 'p') + u8"中"));
  expected.push_back(TextMsg(u8"文😀"));

  std::vector<Json::Value> records;
  // The peer records datagrams in arrival order, and they must match the expected list in the
  // order it was built.
  ASSERT_TRUE(peer_.WaitForRecords("ctrl_udp", expected.size(), 30000, &records));
  text.Stop();
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(records[i]["hex"].asString(), Hex(expected[i])) << i;
  // The route address gets the same datagrams.
  for (size_t i = 0; i < expected.size(); ++i) {
    Datagram d;
    ASSERT_TRUE(route_.Receive(&d, 20000)) << i;
    EXPECT_EQ(d.bytes, expected[i]) << i;
  }
}

}  // namespace
