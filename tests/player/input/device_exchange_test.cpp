/*
 * Tests the device exchange helpers: the clipboard copy and cut URL, parsing the device's
 * clipboard JSON into UTF-16 text with a classified outcome, and naming and saving screenshot
 * bytes. Menu state queries are tested too. The pure functions are checked case by case against
 * fixed inputs. The DevicePeerExchange fixture starts a device peer, sends real background HTTP
 * requests that collect in a ResultWindow, and passes their bodies to the same parsing and saving
 * functions. The peer's own request records then confirm which URLs actually arrived.
 */
#include "player/input/device_exchange.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "foundation/encoding.h"
#include "peers/device/test_pattern.h"
#include "platform/text/codepage.h"
#include "player/input/menu_actions.h"
#include "platform/ui/controls.h"
#include "tests/foundation/http_results.h"
#include "tests/foundation/temp_dir.h"
#include "tests/peers/device_peer_runner.h"

namespace {

// Wide and Narrow convert between UTF-8 and CDuiString through UTF-16, so every expectation can be
// written as a UTF-8 literal.
CDuiString Wide(const std::string& s) { return CDuiString(codepage::Utf8ToUtf16(s)); }
std::string Narrow(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }
// Reads in binary mode so a saved PNG compares byte for byte; a file that cannot be opened yields
// an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// The eight PNG signature bytes followed by filler; the tests treat anything starting with these
// bytes as a PNG, and the filler is not a real image.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of the picture";

TEST(DeviceClipboard, RequestUrls) {
  // Only the flag differs: copy (false) asks for cmd=3 and cut (true) for cmd=4, with host and
  // port placed unchanged.
  EXPECT_EQ(Narrow(ClipboardRequestUrl(u"127.0.0.1", 10003, false)), "http://127.0.0.1:10003/clipboard?cmd=3");
  EXPECT_EQ(Narrow(ClipboardRequestUrl(u"127.0.0.1", 10003, true)), "http://127.0.0.1:10003/clipboard?cmd=4");
}

TEST(DeviceClipboard, Answers) {
  struct Case {
    const char* name;
    std::string bytes;
    ClipboardAnswer result;
    std::u16string text;
  };
  const Case cases[] = {
      {"CJK and emoji", u8R"({"code":0,"data":{"text":"复制 ok 😀"}})", ClipboardAnswer::Text, u"复制 ok 😀"},
      {"escaped", R"({"code":0,"data":{"text":"\u4e2d\ud83d\ude00\n"}})", ClipboardAnswer::Text, u"中😀\n"},
      {"empty text", R"({"data":{"text":""}})", ClipboardAnswer::Text, u""},
      {"no text", R"({"code":0,"data":{}})", ClipboardAnswer::NoText, u""},
      {"text not a string", R"({"data":{"text":5}})", ClipboardAnswer::NoText, u""},
      {"data not an object", R"({"data":"x"})", ClipboardAnswer::NoText, u""},
      {"not JSON", "<html>", ClipboardAnswer::NotJson, u""},
      {"empty object", "{}", ClipboardAnswer::NotJson, u""},
      {"no bytes", "", ClipboardAnswer::Empty, u""},
      {"too large", R"({"data":{"text":")" + std::string(kMaxClipboardAnswerBytes, 'a') + "\"}}",
       ClipboardAnswer::TooLarge, u""},
  };
  for (const Case& c : cases) {
    // Starts as "old" so cases expecting an empty string prove the output is overwritten on every
    // outcome, not left as it was.
    std::u16string text = u"old";
    EXPECT_EQ(ParseClipboardAnswer(c.bytes, &text), c.result) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

// The name is showpic_<id>_<tick>.png. Each UTF-16 unit outside letters, digits, '-', '_' and '.'
// becomes one '_'. So the slashes and space in "../../etc/x y" are replaced while the dots stay,
// and the two CJK units give "__".
TEST(Screenshot, FileNamesUseSafeCharactersOnly) {
  EXPECT_EQ(ScreenshotFileName(u"dev-01_A.b", 1234), "showpic_dev-01_A.b_1234.png");
  EXPECT_EQ(ScreenshotFileName(u"../../etc/x y", 5), "showpic_.._.._etc_x_y_5.png");
  EXPECT_EQ(ScreenshotFileName(u"设备", 7), "showpic____7.png");
}

TEST(Screenshot, SavedOnlyForAPng) {
  TempDir dir;
  const CDuiString imageDir = Wide(dir.File("image"));  // made on the first save
  struct Case {
    const char* name;
    std::string bytes;
    ScreenshotResult result;
  };
  // The "too large" input still begins with the PNG signature, so TooLarge is reported even for
  // data that would otherwise pass the signature check.
  const Case cases[] = {
      {"png", kPng, ScreenshotResult::Saved},
      {"empty", "", ScreenshotResult::Empty},
      {"an error page", "not found\n", ScreenshotResult::NotPng},
      {"too large", kPng + std::string(kMaxScreenshotBytes, 'x'), ScreenshotResult::TooLarge},
  };
  // The tick is incremented before each call so every case targets its own file, and the existence
  // check below shows that failed cases leave no file.
  uint32_t tick = 100;
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(SaveScreenshot(imageDir, u"dev1", ++tick, c.bytes, &path), c.result) << c.name;
    std::string expectedPath = dir.File("image") + "/showpic_dev1_" + std::to_string(tick) + ".png";
    EXPECT_EQ(std::filesystem::exists(expectedPath), c.result == ScreenshotResult::Saved) << c.name;
    if (c.result == ScreenshotResult::Saved) {
      EXPECT_EQ(path, expectedPath);
      EXPECT_EQ(ReadAll(path), c.bytes);
    }
  }
  // Two screenshots, two files.
  ASSERT_EQ(SaveScreenshot(imageDir, u"dev1", 500, kPng, nullptr), ScreenshotResult::Saved);
  ASSERT_EQ(SaveScreenshot(imageDir, u"dev1", 501, kPng, nullptr), ScreenshotResult::Saved);
  // Three files: the one saved by the "png" case plus ticks 500 and 501; a null path pointer is
  // accepted.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("image")), {}), 3);
  // A folder that cannot be made.
  std::ofstream(dir.File("blocker")) << "a file";
  // "blocker" is a regular file, so the folder "blocker/image" cannot be created and the save
  // reports CannotWrite.
  EXPECT_EQ(SaveScreenshot(Wide(dir.File("blocker") + "/image"), u"dev1", 9, kPng, nullptr),
            ScreenshotResult::CannotWrite);
}

// Against the device peer: its clipboard, screenshot and menu answers through the background
// requests, as the player window receives them.
class DevicePeerExchange : public ::testing::Test {
 protected:
  // Prepares the background request machinery once for the suite, before any HttpGetAsyncEx call.
  static void SetUpTestSuite() { PrepareRequests(); }
  void SetUp() override {
    std::string error;
    // The peer serves this clipboard text, answers menu state queries with "2", and draws a 64x48
    // picture at 1 fps; on failure the error text is printed.
    ASSERT_TRUE(peer_.Start({"--clipboard-text", u8"设备上的文字 😀 end", "--menu-state", "2", "--width", "64",
                             "--height", "48", "--fps", "1"},
                            &error))
        << error;
  }
  std::string HttpBase() const { return "http://127.0.0.1:" + std::to_string(peer_.Ports().http); }
  zvtest::DevicePeerRunner peer_;
  // Collects the HttpResult (kind, tag, data) of each background request posted to its window.
  ResultWindow window_;
};

TEST_F(DevicePeerExchange, CopyAndCutBringTheDeviceTextAsItIs) {
  // Both requests are in flight together, so the results are checked one by one and the URLs as a
  // set, without relying on order.
  for (bool cut : {false, true}) {
    // The clipboard request goes to the peer's rtsp port, not its http port.
    HttpGetAsyncEx(window_.hwnd(), cut ? HTTP_KIND_CLIPBOARD_CUT : HTTP_KIND_CLIPBOARD_COPY, 0, 0,
                   ClipboardRequestUrl(u"127.0.0.1", peer_.Ports().rtsp, cut), StringPairList(), false);
  }
  ASSERT_TRUE(window_.WaitResults(2));
  for (const HttpResult& r : window_.results()) {
    std::u16string text;
    EXPECT_EQ(ParseClipboardAnswer(r.data, &text), ClipboardAnswer::Text);
    EXPECT_EQ(text, u"设备上的文字 😀 end");
  }
  std::vector<Json::Value> http;
  // Waits up to 20 s for two requests in the peer's own log.
  ASSERT_TRUE(peer_.WaitForRecords("http", 2, 20000, &http));
  std::set<std::string> urls;
  for (const Json::Value& v : http) urls.insert(v["url"].asString());
  EXPECT_EQ(urls, (std::set<std::string>{"/clipboard?cmd=3", "/clipboard?cmd=4"}));
}

TEST_F(DevicePeerExchange, ScreenshotIsTheServedPngAndA404SavesNothing) {
  TempDir dir;
  const CDuiString imageDir = Wide(dir.File("image"));
  // Seconds on the monotonic clock before and after the request bound the frame the peer could
  // have drawn at 1 fps.
  const int64_t before = static_cast<int64_t>(MonotonicMs() / 1000);
  HttpGetAsyncEx(window_.hwnd(), HTTP_KIND_PLAYER_SNAPSHOT, 0, 0, Wide(HttpBase() + "/screenshot"), StringPairList(),
                 false);
  ASSERT_TRUE(window_.WaitResults(1));
  const int64_t after = static_cast<int64_t>(MonotonicMs() / 1000);
  std::string path;
  // The ':' in "dev:1" becomes '_' in the file name.
  ASSERT_EQ(SaveScreenshot(imageDir, u"dev:1", 42, window_.results()[0].data, &path), ScreenshotResult::Saved);
  EXPECT_EQ(path, dir.File("image") + "/showpic_dev_1_42.png");
  // The peer draws picture (its clock in ms * fps / 1000): one of these is what it served.
  const std::string saved = ReadAll(path);
  bool same = false;
  // Re-encodes each candidate frame in the window and stops at the first byte-exact match.
  for (int64_t n = before; n <= after && !same; ++n) {
    std::vector<uint8_t> png;
    std::string error;
    ASSERT_TRUE(EncodePatternPng(64, 48, n, &png, &error)) << error;
    same = saved == std::string(png.begin(), png.end());
  }
  EXPECT_TRUE(same) << "the saved file is not a picture the peer served";

  // The missing path yields a result with no bytes, so SaveScreenshot reports Empty rather than
  // NotPng.
  HttpGetAsyncEx(window_.hwnd(), HTTP_KIND_PLAYER_SNAPSHOT, 0, 0, Wide(HttpBase() + "/nosuch.png"), StringPairList(),
                 false);
  ASSERT_TRUE(window_.WaitResults(2));
  EXPECT_EQ(SaveScreenshot(imageDir, u"dev:1", 43, window_.results()[1].data, nullptr), ScreenshotResult::Empty);
  EXPECT_FALSE(std::filesystem::exists(dir.File("image") + "/showpic_dev_1_43.png"));
}

TEST_F(DevicePeerExchange, MenuStateQueriesAreTaggedWithTheirItem) {
  const std::string port = std::to_string(peer_.Ports().http);
  // Item 1 has only on_events and no get, so only items 0 and 2 are queried.
  const std::string defs[3] = {
      R"({"events":{"get":"http://{local}:)" + port + R"(/menu/state?i={index}&n=0"},"state_dict":{"1":"on0","2":"off0"}})",
      R"({"events":{"on_events":"http://{local}:)" + port + R"(/menu/go"}})",
      R"({"events":{"get":"http://{local}:)" + port + R"(/menu/state?i={index}&n=2"},"state_dict":{"1":"on2","2":"off2"}})",
  };
  CVerticalLayoutUI list;
  for (int i = 0; i < 3; ++i) {
    auto* item = new CHorizontalLayoutUI();
    // Each definition is stored Base64-encoded in the item's user data, which is where
    // QueryMenuStates reads it.
    item->SetUserData(Wide(Base64Codec().Encode(reinterpret_cast<const unsigned char*>(defs[i].data()), defs[i].size())));
    for (const char* name : {"on", "off"}) {
      // The buttons are named on<i> and off<i>, matching the state_dict values for "1" and "2".
      auto* b = new CButtonUI();
      b->SetName(Wide(std::string(name) + std::to_string(i)));
      item->Add(b);
    }
    list.Add(item);
  }
  // indexText fills {index} and localIp fills {local}; rtspPort is not referenced by these
  // templates.
  MenuSession session;
  session.localIp = "127.0.0.1";
  session.indexText = "5";
  session.rtspPort = 10005;
  // The return value counts the queries sent: two, one per item that has both get and state_dict.
  EXPECT_EQ(QueryMenuStates(window_.hwnd(), &list, session), 2);
  ASSERT_TRUE(window_.WaitResults(2));
  std::set<uint32_t> tags;
  for (const HttpResult& r : window_.results()) {
    EXPECT_EQ(r.kind, HTTP_KIND_PLAYER_MENU);
    EXPECT_EQ(r.data, "2");
    // The tag carries the item's index in the list, which is how each answer is routed back to the
    // item that asked.
    tags.insert(r.tag);
    EXPECT_TRUE(ApplyMenuStateAnswer(&list, static_cast<int>(r.tag), r.data));
  }
  EXPECT_EQ(tags, (std::set<uint32_t>{0, 2}));
  // Answer "2" shows the button named by state_dict["2"] and hides the other button of that item.
  for (const char* name : {"off0", "off2"}) EXPECT_TRUE(list.FindControlByName(Wide(name))->IsVisible()) << name;
  for (const char* name : {"on0", "on2"}) EXPECT_FALSE(list.FindControlByName(Wide(name))->IsVisible()) << name;

  std::vector<Json::Value> http;
  ASSERT_TRUE(peer_.WaitForRecords("http", 2, 20000, &http));
  std::set<std::string> urls;
  for (const Json::Value& v : http) urls.insert(v["url"].asString());
  // Both URLs get index 5, and their n= values tell the two items apart.
  EXPECT_EQ(urls, (std::set<std::string>{"/menu/state?i=5&n=0", "/menu/state?i=5&n=2"}));
}

}  // namespace
