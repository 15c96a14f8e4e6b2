// The parts of the browser layer that need no engine: the message framing, the pictures, the
// key names, the error numbers, the messages pages send, and the choice of the sandbox.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/browser/frame_decoder.h"
#include "platform/browser/input_events.h"
#include "platform/browser/load_errors.h"
#include "platform/browser/message_framer.h"
#include "platform/browser/page_channel.h"
#include "platform/browser/sandbox.h"
#include "tests/foundation/temp_dir.h"

namespace {

using browser::JsValue;
using browser::PageMessage;

TEST(MessageFramer, SplitsAtNulAcrossChunksAndSkipsOversizedMessages) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> messages;
    size_t skipped;
  };
  const std::vector<Case> cases = {
      {"one", {std::string("{}\0", 3)}, {"{}"}, 0},
      {"two in one chunk", {std::string("a\0b\0", 4)}, {"a", "b"}, 0},
      {"split message", {"ab", std::string("c\0d", 3), std::string("\0", 1)}, {"abc", "d"}, 0},
      {"unfinished stays", {"abc"}, {}, 0},
      {"empty message", {std::string("\0", 1)}, {""}, 0},
      {"too long skipped, next kept", {"0123456789", std::string("x\0ok\0", 5)}, {"ok"}, 1},
      {"exactly the bound", {std::string("01234567\0", 9)}, {"01234567"}, 0},
  };
  for (const Case& c : cases) {
    // The bound is 8 bytes. "exactly the bound" shows an 8-byte message is kept. In "too long
    // skipped", ten bytes arrive without a NUL, "x\0" ends that message, and it is dropped and
    // counted once; "ok" after it is kept.
    browser::MessageFramer framer(8);
    std::vector<std::string> out;
    // Messages from all chunks collect in `out`. A tail with no NUL yet stays inside the framer,
    // which is why "unfinished stays" yields nothing.
    for (const std::string& chunk : c.chunks) framer.Feed(chunk.data(), chunk.size(), &out);
    EXPECT_EQ(out, c.messages) << c.name;
    EXPECT_EQ(framer.Skipped(), c.skipped) << c.name;
  }
}

TEST(FrameDecoder, Base64DecodesStandardTextAndRefusesOther) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  // Unpadded input ("TWFuTQ") is accepted. Padding in the middle ("TQ==TQ=="), a single character,
  // and '-' from the URL-safe alphabet are refused. "/+8=" confirms the standard alphabet.
  const Case cases[] = {
      {"", true, ""},         {"TQ==", true, "M"},      {"TWE=", true, "Ma"}, {"TWFu", true, "Man"},
      {"TWFuTQ", true, "ManM"}, {"TW-u", false, ""},     {"TQ==TQ==", false, ""}, {"T", false, ""},
      {"/+8=", true, "\xff\xef"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_EQ(browser::DecodeBase64(c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
    }
  }
}

TEST(FrameDecoder, NewestPictureReplacesAWaitingOneAndEveryAckRuns) {
  browser::FrameDecoder decoder;
  std::vector<int> acks;
  // Not started: nothing is taken, so the second picture replaces the first and acks it.
  decoder.Put(1, "x", 0, [&] { acks.push_back(1); });
  decoder.Put(1, "y", 0, [&] { acks.push_back(2); });
  EXPECT_EQ(acks, std::vector<int>{1});
  // Drop(1) runs the ack of the picture still waiting for source 1. Stop() runs the ack of the one
  // still waiting for source 2. Each of the three acks runs once, in order.
  decoder.Drop(1);
  EXPECT_EQ(acks, (std::vector<int>{1, 2}));
  decoder.Put(2, "z", 0, [&] { acks.push_back(3); });
  decoder.Stop();
  EXPECT_EQ(acks, (std::vector<int>{1, 2, 3}));
}

// A picture of the given size in a form the image library writes: one colour, or noise.
template <typename Save>
std::vector<uint8_t> Encoded(int width, int height, Save save, bool noise = false) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  // Fills the whole surface with one opaque colour. The noise loop below then overwrites every
  // pixel when `noise` is set.
  SDL_FillRect(s, nullptr, 0xFF20C040);
  uint32_t seed = 1;
  for (int i = 0; noise && i < width * height; ++i) {
    // A linear congruential sequence with a fixed seed, so the noise is the same on every run. The
    // alpha byte is always 0xFF and the top 24 bits of the seed give the colour.
    seed = seed * 1103515245 + 12345;
    static_cast<uint32_t*>(s->pixels)[i] = 0xFF000000 | (seed >> 8);
  }
  // The image is written into a fixed 1 MiB buffer. The RW position after saving is the number of
  // bytes written, and the vector is cut to that size.
  std::vector<uint8_t> bytes(1 << 20);
  SDL_RWops* rw = SDL_RWFromMem(bytes.data(), static_cast<int>(bytes.size()));
  save(s, rw);
  bytes.resize(static_cast<size_t>(SDL_RWtell(rw)));
  SDL_RWclose(rw);
  SDL_FreeSurface(s);
  return bytes;
}

TEST(FrameDecoder, OnlyWholeJpegAndPngPicturesWithinTheBoundAreRead) {
  auto png = [](int w, int h) { return Encoded(w, h, [](SDL_Surface* s, SDL_RWops* rw) { IMG_SavePNG_RW(s, rw, 0); }); };
  auto jpeg = [](int w, int h, bool noise = false) {
    return Encoded(w, h, [](SDL_Surface* s, SDL_RWops* rw) { IMG_SaveJPG_RW(s, rw, 0, 90); }, noise);
  };
  const std::vector<uint8_t> bmp = Encoded(3, 2, [](SDL_Surface* s, SDL_RWops* rw) { SDL_SaveBMP_RW(s, rw, 0); });
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='3' height='2'><rect width='3' height='2'/></svg>";
  const std::string notAnImage = "not an image";
  // A PNG cut before its end, and one whose first data chunk claims 1.5 GB.
  std::vector<uint8_t> cut = png(3, 2), claiming = png(3, 2);
  // A PNG ends with its 12-byte IEND chunk (length, type, CRC), so removing 12 bytes leaves
  // everything except that end.
  cut.resize(cut.size() - 12);
  // A chunk's 4-byte big-endian length comes just before its type. Setting its top byte to 0x60
  // makes IDAT claim at least 0x60000000 = 1,610,612,736 bytes.
  const size_t idat = std::string(claiming.begin(), claiming.end()).find("IDAT") - 4;
  claiming[idat] = 0x60;
  // JPEGs without their end marker, cut inside their scan data, and one whose scan data holds
  // 0xFF bytes (written as 0xFF 0x00).
  const std::vector<uint8_t> busy = jpeg(64, 64, true);
  const std::string busyText(busy.begin(), busy.end());
  const size_t scan = busyText.find("\xFF\xDA");
  ASSERT_NE(busyText.find(std::string("\xFF\x00", 2), scan), std::string::npos);
  std::vector<uint8_t> noEnd = busy, cutScan = busy;
  // Removing the last two bytes drops the FF D9 end-of-image marker.
  noEnd.resize(noEnd.size() - 2);
  // Cutting halfway between the start of the scan and the end of the file lands inside the scan
  // data.
  cutScan.resize((scan + busy.size()) / 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int width;  // 0: nothing comes out
  };
  const Case cases[] = {
      {"PNG", png(3, 2), 3},
      {"JPEG", jpeg(3, 2), 3},
      {"PNG as wide as the bound", png(8192, 1), 8192},
      {"PNG wider", png(8193, 1), 0},
      {"JPEG wider", jpeg(8193, 1), 0},
      {"PNG without its end", cut, 0},
      {"PNG chunk longer than the bytes", claiming, 0},
      {"JPEG with 0xFF in its scan", busy, 64},
      {"JPEG without its end", noEnd, 0},
      {"JPEG cut in its scan", cutScan, 0},
      {"BMP", bmp, 0},
      {"SVG", {svg.begin(), svg.end()}, 0},
      {"nothing", {}, 0},
      {"text", {notAnImage.begin(), notAnImage.end()}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 7 is the receive time, and it must come back unchanged in receivedMs.
    browser::PaintFramePtr frame = browser::DecodePicture(c.bytes, 7);
    ASSERT_EQ(frame != nullptr, c.width != 0);
    if (!frame) continue;
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->receivedMs, 7u);
    // One pixel is stored per element: a 3x2 picture holds 6.
    EXPECT_EQ(frame->pixels.size(), static_cast<size_t>(frame->width) * frame->height);
  }
}

TEST(InputEvents, KeyNamesFollowTheVirtualKeyCodes) {
  struct Case {
    int vk;
    bool shift;
    const char* key;
    const char* code;
  };
  // Shift changes key but not code ("a"/"A", "1"/"!", both still "KeyA" or "Digit1"). 0xE5 gives
  // the key "Process" with an empty code, and 0x07 gives empty strings for both.
  const Case cases[] = {
      {0x41, false, "a", "KeyA"},         {0x41, true, "A", "KeyA"},          {0x5A, false, "z", "KeyZ"},
      {0x31, false, "1", "Digit1"},       {0x31, true, "!", "Digit1"},        {0x0D, false, "Enter", "Enter"},
      {0x08, false, "Backspace", "Backspace"}, {0x25, false, "ArrowLeft", "ArrowLeft"},
      {0x2E, false, "Delete", "Delete"},  {0x70, false, "F1", "F1"},          {0x7B, false, "F12", "F12"},
      {0x60, false, "0", "Numpad0"},      {0xBE, true, ">", "Period"},        {0xDE, true, "\"", "Quote"},
      {0x20, false, " ", "Space"},        {0x11, false, "Control", "ControlLeft"}, {0xE5, false, "Process", ""},
      {0x07, false, "", ""},
  };
  for (const Case& c : cases) {
    browser::DomKey k = browser::DomKeyFor(c.vk, c.shift);
    EXPECT_STREQ(k.key, c.key) << c.vk;
    EXPECT_STREQ(k.code, c.code) << c.vk;
  }
}

TEST(InputEvents, ProtocolParametersOfMouseAndKeys) {
  using namespace browser;
  MouseEvent at{12, 34, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN | EVENTFLAG_LEFT_MOUSE_BUTTON};
  Json::Value down = MouseClickParams(at, MBT_LEFT, false, 2);
  EXPECT_EQ(down["type"].asString(), "mousePressed");
  EXPECT_EQ(down["button"].asString(), "left");
  EXPECT_EQ(down["clickCount"].asInt(), 2);
  // Shift and Control together are expected to give modifiers 2|8, and the left-button flag gives
  // buttons 1.
  EXPECT_EQ(down["modifiers"].asInt(), 2 | 8);
  EXPECT_EQ(down["buttons"].asInt(), 1);
  EXPECT_EQ(down["x"].asInt(), 12);
  Json::Value drag = MouseMoveParams(at, false);
  EXPECT_EQ(drag["type"].asString(), "mouseMoved");
  EXPECT_EQ(drag["button"].asString(), "left");
  // With the second argument set to true, x is expected to become -10000 whatever the event's x.
  EXPECT_EQ(MouseMoveParams(MouseEvent{1, 2, 0}, true)["x"].asInt(), -10000);
  Json::Value wheel = MouseWheelParams(MouseEvent{5, 6, 0}, 0, 120);  // one notch up
  // The sign is reversed: a wheel delta of 120 becomes deltaY -120.
  EXPECT_EQ(wheel["deltaY"].asInt(), -120);
  EXPECT_EQ(MouseClickParams(MouseEvent{}, MBT_RIGHT, true, 1)["type"].asString(), "mouseReleased");

  KeyEvent k;
  k.type = KEYEVENT_RAWKEYDOWN;
  k.windowsKeyCode = 0x41;
  // With no text given, key comes from the virtual key code alone: 0x41 without Shift gives "a",
  // as in the key-name table.
  Json::Value raw = KeyParams(k, "");
  EXPECT_EQ(raw["type"].asString(), "rawKeyDown");
  EXPECT_EQ(raw["key"].asString(), "a");
  EXPECT_EQ(raw["windowsVirtualKeyCode"].asInt(), 0x41);
  k.type = KEYEVENT_CHAR;
  Json::Value ch = KeyParams(k, "\xe4\xb8\xad");
  EXPECT_EQ(ch["type"].asString(), "char");
  EXPECT_EQ(ch["text"].asString(), "\xe4\xb8\xad");
  k.type = KEYEVENT_KEYUP;
  EXPECT_EQ(KeyParams(k, "")["type"].asString(), "keyUp");
}

TEST(LoadErrors, NamesBecomeTheEnginesNumbers) {
  struct Case {
    const char* text;
    int code;
  };
  const Case cases[] = {
      {"net::ERR_ABORTED", -3},           {"net::ERR_CONNECTION_REFUSED", -102}, {"ERR_NAME_NOT_RESOLVED", -105},
      {"net::ERR_CERT_AUTHORITY_INVALID", -202}, {"net::ERR_HTTP_RESPONSE_CODE_FAILURE", -379},
      {"net::ERR_SOMETHING_NEW", -2},     {"", -2},
  };
  for (const Case& c : cases) EXPECT_EQ(browser::NetErrorCode(c.text), c.code) << c.text;
}

TEST(PageChannel, CallsCarryNamesAndTypedArguments) {
  PageMessage m;
  ASSERT_TRUE(browser::ParsePageMessage(
      R"({"k":"call","n":"setToken","a":[{"t":"string","v":"a"},{"t":"number","v":30},{"t":"number"},)"
      R"({"t":"undefined"},{"t":"null"},{"t":"boolean","v":true},{"t":"object"},{"t":"function"},{"t":"bigint"}]})",
      &m));
  ASSERT_EQ(m.kind, PageMessage::Kind::Call);
  EXPECT_EQ(m.call.name, "setToken");
  ASSERT_EQ(m.call.args.size(), 9u);
  EXPECT_TRUE(m.call.args[0].IsString());
  EXPECT_EQ(m.call.args[0].GetStringValue(), "a");
  EXPECT_EQ(m.call.args[1].GetIntValue(), 30);
  // A number argument does not convert to a string: GetStringValue gives "". A number with no "v"
  // is NaN, which is still of type Number but not an integer. bigint comes out as Other.
  EXPECT_EQ(m.call.args[1].GetStringValue(), "");
  EXPECT_EQ(m.call.args[2].type, JsValue::Type::Number);  // NaN
  EXPECT_FALSE(m.call.args[2].IsInt());
  EXPECT_EQ(m.call.args[3].type, JsValue::Type::Undefined);
  EXPECT_EQ(m.call.args[4].type, JsValue::Type::Null);
  EXPECT_TRUE(m.call.args[5].boolValue);
  EXPECT_EQ(m.call.args[6].type, JsValue::Type::Object);
  EXPECT_EQ(m.call.args[7].type, JsValue::Type::Function);
  EXPECT_EQ(m.call.args[8].type, JsValue::Type::Other);
}

TEST(PageChannel, IntegersAreWholeNumbersInTheSignedRange) {
  struct Case {
    double v;
    bool isInt;
    int value;
  };
  // The int32 limits are inclusive: 2147483647 and -2147483648 are accepted. One past the maximum,
  // fractions and 1e300 are refused, and GetIntValue then gives 0. `finite` is set by hand because
  // these values are not parsed.
  const Case cases[] = {{30, true, 30},           {-5, true, -5},       {30.5, false, 0},
                        {2147483647.0, true, 2147483647}, {2147483648.0, false, 0}, {-2147483648.0, true, INT32_MIN},
                        {1e300, false, 0}};
  for (const Case& c : cases) {
    JsValue v;
    v.type = JsValue::Type::Number;
    v.number = c.v;
    v.finite = true;
    EXPECT_EQ(v.IsInt(), c.isInt) << c.v;
    EXPECT_EQ(v.GetIntValue(), c.value) << c.v;
  }
}

TEST(PageChannel, MenusAndTitles) {
  PageMessage m;
  ASSERT_TRUE(browser::ParsePageMessage(
      R"({"k":"menu","x":10,"y":20,"link":"http://h/a","raw":"/a","sel":"","media":false,"editable":false,"top":true,"url":"http://h/"})",
      &m));
  EXPECT_EQ(m.kind, PageMessage::Kind::Menu);
  // A non-empty "link" adds the link flag to the page flag, and "top":true sets menuInMainFrame.
  EXPECT_EQ(m.menu.typeFlags, browser::CM_TYPEFLAG_PAGE | browser::CM_TYPEFLAG_LINK);
  EXPECT_EQ(m.menu.linkUrl, "http://h/a");
  EXPECT_EQ(m.menu.unfilteredLinkUrl, "/a");
  EXPECT_TRUE(m.menuInMainFrame);
  ASSERT_TRUE(browser::ParsePageMessage(
      R"({"k":"menu","x":1,"y":2,"link":"","raw":"","sel":"x","media":true,"editable":true,"top":false,"url":""})", &m));
  // In the second message each field adds its own flag: "top":false adds frame, media and editable
  // add theirs, and a non-empty "sel" adds selection.
  EXPECT_EQ(m.menu.typeFlags, browser::CM_TYPEFLAG_PAGE | browser::CM_TYPEFLAG_FRAME | browser::CM_TYPEFLAG_MEDIA |
                                  browser::CM_TYPEFLAG_SELECTION | browser::CM_TYPEFLAG_EDITABLE);
  ASSERT_TRUE(browser::ParsePageMessage(R"({"k":"title","v":"\u4e2d"})", &m));
  EXPECT_EQ(m.kind, PageMessage::Kind::Title);
  EXPECT_EQ(m.title, "\xe4\xb8\xad");
}

TEST(PageChannel, MalformedOrUnboundedMessagesAreRefused) {
  std::string manyArgs = R"({"k":"call","n":"f","a":[)";
  // i runs from 0 to kMaxCallArgs inclusive, so the call carries one argument more than the bound.
  for (size_t i = 0; i <= browser::kMaxCallArgs; ++i) manyArgs += std::string(i ? "," : "") + R"({"t":"null"})";
  manyArgs += "]}";
  // Each payload breaks one rule: not an object, a missing or empty name, args not an array, a
  // value of the wrong type, a bare argument, a name or payload one byte over its bound, a
  // duplicate "k", a menu coordinate that is a string or too large, a title that is not a string,
  // an unknown kind, or nesting 200 levels deep.
  const std::string bad[] = {
      "",
      "not json",
      "[]",
      R"({"k":"call"})",
      R"({"k":"call","n":"","a":[]})",
      R"({"k":"call","n":"f","a":{}})",
      R"({"k":"call","n":"f","a":[{"t":"string","v":5}]})",
      R"({"k":"call","n":"f","a":[{"t":"number","v":"5"}]})",
      R"({"k":"call","n":"f","a":[7]})",
      R"({"k":"call","n":")" + std::string(browser::kMaxCallNameBytes + 1, 'x') + R"(","a":[]})",
      manyArgs,
      R"({"k":"call","k":"title","n":"f","a":[]})",
      R"({"k":"menu","x":"1","y":2})",
      R"({"k":"menu","x":1e9,"y":2})",
      R"({"k":"title","v":5})",
      R"({"k":"other"})",
      std::string(browser::kMaxPayloadBytes + 1, ' '),
      std::string(200, '[') + std::string(200, ']'),
  };
  for (const std::string& payload : bad) {
    PageMessage m;
    EXPECT_FALSE(browser::ParsePageMessage(payload, &m)) << payload.substr(0, 80);
  }
}

TEST(Sandbox, KeptWhereverItCanRun) {
  struct Case {
    bool root, userNamespaces, setuidHelper;
    bool kept;
  };
  const Case cases[] = {
      {false, true, false, true},   {false, false, true, true}, {false, true, true, true},
      {false, false, false, false}, {true, true, true, false},  {true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.root << c.userNamespaces << c.setuidHelper);
    const char* why = browser::WhyNoSandbox(browser::SandboxFacts{c.root, c.userNamespaces, c.setuidHelper});
    EXPECT_EQ(why == nullptr, c.kept);
    if (why) {
      EXPECT_NE(std::string(why), "");
    }
  }
}

TEST(Sandbox, TheSetuidHelperCountsOnlyWhereItCanWork) {
  // Making a helper owned by user 0 needs chown, which only root can do.
  if (geteuid() != 0) GTEST_SKIP() << "a helper owned by root needs root to make";
  struct Case {
    const char* name;
    bool present;
    uid_t owner;
    mode_t mode;
    bool throughLink;  // the program is named through a link from another folder
    bool works;
  };
  const Case cases[] = {
      {"owned by root, 4755", true, 0, 04755, false, true},
      {"beside the program a link leads to", true, 0, 04755, true, true},
      {"not setuid", true, 0, 0755, false, false},
      {"writable by its group", true, 0, 04775, false, false},
      {"owned by another user", true, 65534, 04755, false, false},
      {"absent", false, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir(dir.File("real").c_str(), 0755);
    mkdir(dir.File("other").c_str(), 0755);
    const std::string program = dir.File("real/chromium");
    std::ofstream(program).put('x');
    if (c.present) {
      const std::string helper = dir.File("real/chrome-sandbox");
      std::ofstream(helper).put('x');
      ASSERT_EQ(chown(helper.c_str(), c.owner, 0), 0);  // before chmod: a change of owner drops setuid
      ASSERT_EQ(chmod(helper.c_str(), c.mode), 0);
    }
    std::string named = program;
    // The program is named through a symlink in other/. The helper sits beside the link's target
    // in real/, and that case is still expected to work.
    if (c.throughLink) {
      named = dir.File("other/chromium");
      ASSERT_EQ(symlink(program.c_str(), named.c_str()), 0);
    }
    // A temporary folder mounted nosuid makes no helper work.
    struct statvfs fs;
    // On a file system mounted nosuid, the kernel ignores the setuid bit. Even the good cases are
    // then expected to report no helper.
    const bool setuidHonoured = statvfs(dir.Path().c_str(), &fs) == 0 && !(fs.f_flag & ST_NOSUID);
    EXPECT_EQ(browser::ReadSandboxFacts(named).setuidHelper, c.works && setuidHonoured);
  }
}

TEST(CommandLine, SwitchesKeepTheirOrderAndValues) {
  browser::CommandLine cl;
  // The first switch is given with "--" and the second without. Both come out with exactly one
  // leading "--". HasSwitch accepts either spelling, but a bare prefix such as "disable" does not
  // match, and a switch with no value gives "".
  cl.AppendSwitchWithValue("--disable-gpu", "1");
  cl.AppendSwitch("no-proxy-server");
  EXPECT_EQ(cl.GetArgv(), (std::vector<std::string>{"--disable-gpu=1", "--no-proxy-server"}));
  EXPECT_TRUE(cl.HasSwitch("disable-gpu"));
  EXPECT_TRUE(cl.HasSwitch("--no-proxy-server"));
  EXPECT_FALSE(cl.HasSwitch("disable"));
  EXPECT_EQ(cl.GetSwitchValue("disable-gpu"), "1");
  EXPECT_EQ(cl.GetSwitchValue("no-proxy-server"), "");
}

}  // namespace
