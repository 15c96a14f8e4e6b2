/*
 * Unit tests of PointerInput: mouse messages, each with the video geometry of the moment, become
 * controller messages that an InputSender hands to a RecordingSink. The fixture chains sink,
 * sender and pointer, and Run feeds a list of events and takes every message they produced. The
 * cases trace the mapping of a client position into the device picture: upright or rotated,
 * letterboxed, on edges, and outside it. They also cover which mouse moves count as a drag, double
 * clicks, the right-button pinch and its clamping, command keys with the last-input tick, and
 * sends with no session.
 */
#include "player/input/pointer_input.h"

#include <gtest/gtest.h>

#include "platform/ui/input.h"
#include "recording_sink.h"

namespace {

VideoGeometry Geometry(long l, long t, long r, long b, bool rotated = false) {
  VideoGeometry g;
  g.rect.left = l;
  g.rect.top = t;
  g.rect.right = r;
  g.rect.bottom = b;
  g.rotated = rotated;
  return g;
}

struct Event {
  UINT msg;
  WPARAM wParam;
  int x, y;
};

class PointerInputTest : public ::testing::Test {
 protected:
  // All events go through the same pointer_, so button and gesture state carry from one event to
  // the next; Take empties the sink, so each Run returns only its own messages.
  std::vector<Bytes> Run(const VideoGeometry& g, const std::vector<Event>& events) {
    for (const Event& e : events) pointer_.HandleMouseMessage(e.msg, e.wParam, Pos(e.x, e.y), g);
    return sink_.Take();
  }
  // Order matters: sender_ is built from sink_ and pointer_ from sender_.
  RecordingSink sink_;
  InputSender sender_{sink_.Sink()};
  PointerInput pointer_{sender_};
};

TEST_F(PointerInputTest, LeftButtonMapsIntoThePicture) {
  struct Case {
    const char* name;
    VideoGeometry g;
    int x, y;
    std::vector<Bytes> expected;
  };
  // Rotated, the client x runs down the device: (100, 200) in an 854×480 rect maps to device x
  // 200, y 854 − 100 = 754, and the size sent is 480×854. x = 0 and y = 854 fall outside, x = 1
  // inside, and a letterbox offset of 100 takes x 150 to 50.
  const Case cases[] = {
      {"upright", Geometry(0, 0, 480, 854), 100, 200,
       {ButtonMsg(1, 100, 200, 480, 854), ButtonMsg(0, 100, 200, 480, 854)}},
      {"turned", Geometry(0, 0, 854, 480, true), 100, 200,
       {ButtonMsg(1, 200, 754, 480, 854), ButtonMsg(0, 200, 754, 480, 854)}},
      {"on the left edge", Geometry(0, 0, 480, 854), 0, 200, {}},
      {"one pixel inside", Geometry(0, 0, 480, 854), 1, 200,
       {ButtonMsg(1, 1, 200, 480, 854), ButtonMsg(0, 1, 200, 480, 854)}},
      {"on the bottom edge", Geometry(0, 0, 480, 854), 100, 854, {}},
      {"letterbox bar", Geometry(100, 0, 580, 854), 60, 10, {}},
      {"letterboxed picture", Geometry(100, 0, 580, 854), 150, 10,
       {ButtonMsg(1, 50, 10, 480, 854), ButtonMsg(0, 50, 10, 480, 854)}},
      {"negative position", Geometry(0, 0, 480, 854), -5, 10, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.g, {{WM_LBUTTONDOWN, MK_LBUTTON, c.x, c.y}, {WM_LBUTTONUP, 0, c.x, c.y}}), c.expected) << c.name;
  }
}

TEST_F(PointerInputTest, DragSendsMotionOnlyWithTheLeftButtonAlone) {
  const VideoGeometry g = Geometry(0, 0, 480, 854);
  // Motion is sent only when wParam is exactly MK_LBUTTON: the shift-added move, the move without
  // a button and the one past x 480 send nothing.
  std::vector<Bytes> got = Run(g, {{WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
                                   {WM_MOUSEMOVE, MK_LBUTTON, 20, 30},
                                   {WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, 25, 35},
                                   {WM_MOUSEMOVE, 0, 26, 36},
                                   {WM_MOUSEMOVE, MK_LBUTTON, 500, 30},  // outside: nothing
                                   {WM_MOUSEMOVE, MK_LBUTTON, 40, 50},
                                   {WM_LBUTTONUP, 0, 40, 50}});
  std::vector<Bytes> expected = {ButtonMsg(1, 10, 10, 480, 854), MotionMsg(20, 30, 480, 854),
                                 MotionMsg(40, 50, 480, 854), ButtonMsg(0, 40, 50, 480, 854)};
  EXPECT_EQ(got, expected);
}

TEST_F(PointerInputTest, DoubleClickIsTwoTaps) {
  // The toolkit reports a double click as down, up, double-click, up.
  std::vector<Bytes> got = Run(Geometry(0, 0, 480, 854), {{WM_LBUTTONDOWN, MK_LBUTTON, 7, 8},
                                                          {WM_LBUTTONUP, 0, 7, 8},
                                                          {WM_LBUTTONDBLCLK, MK_LBUTTON, 7, 8},
                                                          {WM_LBUTTONUP, 0, 7, 8}});
  Bytes down = ButtonMsg(1, 7, 8, 480, 854), up = ButtonMsg(0, 7, 8, 480, 854);
  // The double-click message sends a second press, so the device sees two taps.
  EXPECT_EQ(got, (std::vector<Bytes>{down, up, down, up}));
}

TEST_F(PointerInputTest, RightButtonPinch) {
  struct Case {
    const char* name;
    VideoGeometry g;
    std::vector<Event> events;
    std::vector<Bytes> expected;
  };
  // Fingers start 50 either side of the press and move by the pointer's offset from it: 20 left
  // gives 270/330, 100 left is held at a 40 step (290/310), and 60 right gives 190/410. A finger
  // past the edge stops at 1, as in the top and turned cases.
  const Case cases[] = {
      {"press, spread and together, release",
       Geometry(0, 0, 480, 854),
       {{WM_RBUTTONDOWN, MK_RBUTTON, 200, 300},
        {WM_MOUSEMOVE, MK_RBUTTON, 180, 300},   // 20 left: together by 20
        {WM_MOUSEMOVE, MK_RBUTTON, 100, 300},   // 100 left: at most 40
        {WM_MOUSEMOVE, MK_RBUTTON, 260, 300},   // 60 right: apart by 60
        {WM_RBUTTONUP, 0, 260, 300}},
       {TouchMsg(kTouchPointerDown, 200, 250, 200, 350, 480, 854), TouchMsg(kTouchMove, 200, 270, 200, 330, 480, 854),
        TouchMsg(kTouchMove, 200, 290, 200, 310, 480, 854), TouchMsg(kTouchMove, 200, 190, 200, 410, 480, 854),
        TouchMsg(kTouchPointerUp, 200, 190, 200, 410, 480, 854)}},
      {"release without a gesture", Geometry(0, 0, 480, 854), {{WM_RBUTTONUP, 0, 10, 10}, {WM_MOUSELEAVE, 0, 0, 0}}, {}},
      {"letterboxed: the release still lifts the fingers",
       Geometry(100, 50, 580, 904),
       {{WM_RBUTTONDOWN, MK_RBUTTON, 300, 400}, {WM_RBUTTONUP, 0, 0, 0}, {WM_MOUSELEAVE, 0, 0, 0}},
       {TouchMsg(kTouchPointerDown, 200, 300, 200, 400, 480, 854),
        TouchMsg(kTouchPointerUp, 200, 300, 200, 400, 480, 854)}},
      {"leaving the video area ends the gesture",
       Geometry(0, 0, 480, 854),
       {{WM_RBUTTONDOWN, MK_RBUTTON, 200, 300}, {WM_MOUSELEAVE, 0, 0, 0}, {WM_RBUTTONUP, 0, 0, 0}},
       {TouchMsg(kTouchPointerDown, 200, 250, 200, 350, 480, 854),
        TouchMsg(kTouchPointerUp, 200, 250, 200, 350, 480, 854)}},
      {"near the top: fingers clamp into the device's picture",
       Geometry(0, 0, 480, 854),
       {{WM_RBUTTONDOWN, MK_RBUTTON, 200, 20}, {WM_MOUSEMOVE, MK_RBUTTON, 300, 20}, {WM_RBUTTONUP, 0, 300, 20}},
       {TouchMsg(kTouchPointerDown, 200, 1, 200, 70, 480, 854), TouchMsg(kTouchMove, 200, 1, 200, 170, 480, 854),
        TouchMsg(kTouchPointerUp, 200, 1, 200, 170, 480, 854)}},
      {"turned and letterboxed: steps clamp in device coordinates",
       Geometry(0, 100, 854, 580, true),
       {{WM_RBUTTONDOWN, MK_RBUTTON, 400, 120},
        {WM_MOUSEMOVE, MK_RBUTTON, 300, 120},   // device y grows by 100: at most 40
        {WM_MOUSEMOVE, MK_RBUTTON, 500, 120},   // device y shrinks by 100: finger 0 stops at 1
        {WM_MOUSELEAVE, 0, 0, 0}},
       {TouchMsg(kTouchPointerDown, 1, 454, 70, 454, 480, 854), TouchMsg(kTouchMove, 41, 454, 30, 454, 480, 854),
        TouchMsg(kTouchMove, 1, 454, 170, 454, 480, 854), TouchMsg(kTouchPointerUp, 1, 454, 170, 454, 480, 854)}},
      {"no picture yet: nothing", Geometry(0, 0, 0, 0), {{WM_RBUTTONDOWN, MK_RBUTTON, 5, 5}, {WM_RBUTTONUP, 0, 5, 5}}, {}},
  };
  for (const Case& c : cases) {
    // A fresh PointerInput per case so no gesture carries over; it shares sender_ and sink_, and
    // must end with no finger down.
    PointerInput fresh(sender_);
    for (const Event& e : c.events) fresh.HandleMouseMessage(e.msg, e.wParam, Pos(e.x, e.y), c.g);
    EXPECT_EQ(sink_.Take(), c.expected) << c.name;
    EXPECT_EQ(fresh.FingersDown(), 0) << c.name;
  }
}

TEST_F(PointerInputTest, CommandKeysAndTheIdleTick) {
  std::atomic<uint64_t> tick{0};
  // The sender stamps this tick on each send it makes.
  sender_.SetLastInputTick(&tick);
  EXPECT_EQ(pointer_.SendCommandKey(kDeviceKeyClass, kDeviceKeyHome), 0);
  // Written out byte by byte, so this check does not rely on CommandMsg.
  const Bytes home = {0x00, 0x0C, 0x06, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x06};
  EXPECT_EQ(sink_.Take(), std::vector<Bytes>{home});
  EXPECT_NE(tick.load(), 0u);
  // A mouse move without a button is no input.
  tick = 0;
  pointer_.HandleMouseMessage(WM_MOUSEMOVE, 0, Pos(5, 5), Geometry(0, 0, 480, 854));
  EXPECT_EQ(tick.load(), 0u);
}

TEST(PointerInputWithoutSession, EverySendIsDropped) {
  // Default-constructed, with no sink; every send returns -1 and no message is built.
  InputSender sender;  // the core's controller channel, with no session started
  PointerInput pointer(sender);
  EXPECT_EQ(pointer.SendCommandKey(kDeviceKeyClass, kDeviceKeyBack), -1);
  EXPECT_EQ(pointer.SendMouseButton(1, 1, 10, 10, Geometry(0, 0, 480, 854)), -1);
}

}  // namespace
