/*
 * Tests the menu helpers. FillTemplate replaces {name} placeholders from a value map, and
 * MenuTemplateValues builds that map from a template and a MenuSession. BuildMenuRequestUrl picks
 * an action's template out of a JSON menu definition, and DecodeMenuDefinition undoes the Base64
 * stored in an item's user data. ApplyMenuStateAnswer shows the state button that an answer
 * selects. The MenuList fixture builds the three-item list the player uses, with one stateless
 * item in the middle.
 */
#include "player/input/menu_actions.h"

#include <gtest/gtest.h>

#include "foundation/encoding.h"
#include "platform/text/codepage.h"
#include "platform/ui/controls.h"

namespace {

CDuiString Wide(const std::string& s) { return CDuiString(codepage::Utf8ToUtf16(s)); }
std::string Narrow(const CDuiString& s) { return codepage::Utf16ToUtf8(s.str()); }
std::string Base64(const std::string& s) {
  return Base64Codec().Encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Fixed local and host addresses; only the rtsp port and the index text vary between cases.
MenuSession Session(int port, const std::string& index) {
  MenuSession s;
  s.localIp = "10.0.0.5";
  s.hostIp = "192.168.7.9";
  s.indexText = index;
  s.rtspPort = port;
  return s;
}

TEST(MenuTemplate, GoldenCases) {
  struct Case {
    const char* templ;
    int port;
    const char* index;
    const char* expected;
  };
  // The expected values show rtsp 10003 giving {api} 10006 and rtsp 10000 giving 9082. A template
  // with {host} gets an empty {api}, and one with {local} gets an empty {host}. Unknown
  // placeholders such as {name} stay as written, repeated placeholders are all filled, and an
  // empty template stays empty.
  const Case cases[] = {
      {"http://{local}:{api}/act?i={index}", 10003, "2", "http://10.0.0.5:10006/act?i=2"},
      {"http://{local}:{api}/act?i={index}", 10000, "2", "http://10.0.0.5:9082/act?i=2"},
      {"http://{host}:{rpa}/state", 10001, "1", "http://192.168.7.9:11010/state"},
      {"http://{host}:{rpa}/s?api={api}", 10001, "1", "http://192.168.7.9:11010/s?api="},
      {"http://{local}:{rpa}/s?h={host}", 10000, "3", "http://10.0.0.5:9083/s?h="},
      {"http://{local}/x?i={index}&n={name}", 10002, "7", "http://10.0.0.5/x?i=7&n={name}"},
      {"{api}{api}", 10002, "4x", "1001210012"},
      {"", 10002, "1", ""},
  };
  for (const Case& c : cases) {
    MenuSession s = Session(c.port, c.index);
    EXPECT_EQ(FillTemplate(c.templ, MenuTemplateValues(c.templ, s)), c.expected) << c.templ;
  }
}

TEST(MenuTemplate, InsertedValuesAreNotSearchedAgain) {
  // Values are inserted in one pass and never rescanned, so the "{b}" taken from a stays literal,
  // and the outer braces of "{{a}}" survive around the value.
  EXPECT_EQ(FillTemplate("{a}-{b}", {{"a", "{b}"}, {"b", "B"}}), "{b}-B");
  EXPECT_EQ(FillTemplate("{{a}}", {{"a", "x"}}), "{x}");
}

TEST(MenuDefinition, RequestUrls) {
  const std::string twoWay =
      R"({"events":{"on_events":"http://{local}:{api}/toggle","get":"http://{local}:{api}/state"},)"
      R"("state_dict":{"1":"btn_on","2":"btn_off"}})";
  const std::string oneWay = R"({"events":{"on_events":"http://{local}:{rpa}/go","get":"http://{local}/state"}})";
  struct Case {
    const char* name;
    std::string definition;
    const char* action;
    const char* url;  // null: nothing to send
  };
  // A get URL needs a non-empty state_dict, while on_events needs none. Invalid JSON, an empty
  // object and a non-string template all give false.
  const Case cases[] = {
      {"click", twoWay, "on_events", "http://10.0.0.5:10006/toggle"},
      {"state query", twoWay, "get", "http://10.0.0.5:10006/state"},
      {"click without state", oneWay, "on_events", "http://10.0.0.5:11020/go"},
      {"no state to query", oneWay, "get", nullptr},
      {"empty state_dict", R"({"events":{"get":"http://a/"},"state_dict":{}})", "get", nullptr},
      {"not JSON", "{events", "on_events", nullptr},
      {"empty object", "{}", "on_events", nullptr},
      {"template not a string", R"({"events":{"on_events":5}})", "on_events", nullptr},
  };
  for (const Case& c : cases) {
    CDuiString url;
    bool ok = BuildMenuRequestUrl(c.definition, c.action, Session(10003, "2"), &url);
    // ok must match whether a URL is expected; the URL text is compared only when one was built.
    EXPECT_EQ(ok, c.url != nullptr) << c.name;
    if (ok && c.url) {
      EXPECT_EQ(Narrow(url), c.url) << c.name;
    }
  }
  // The Base64 round trip returns the definition unchanged, and empty user data decodes to an
  // empty string.
  EXPECT_EQ(DecodeMenuDefinition(Wide(Base64(twoWay))), twoWay);
  EXPECT_EQ(DecodeMenuDefinition(CDuiString()), "");
}

// A "list_btn" of three items; each item holds its state buttons.
class MenuList : public ::testing::Test {
 protected:
  // Item i holds buttons on<i> and off<i>; item 1 has no get or state_dict, so it has no state.
  void SetUp() override {
    const std::string defs[3] = {
        R"({"events":{"get":"http://{local}/s0"},"state_dict":{"1":"on0","2":"off0"}})",
        R"({"events":{"on_events":"http://{local}/go"}})",
        R"({"events":{"get":"http://{local}/s2"},"state_dict":{"1":"on2","2":"off2"}})",
    };
    for (int i = 0; i < 3; ++i) {
      auto* item = new CHorizontalLayoutUI();
      item->SetUserData(Wide(Base64(defs[i])));
      for (const char* name : {"on", "off"}) {
        auto* b = new CButtonUI();
        b->SetName(Wide(std::string(name) + std::to_string(i)));
        item->Add(b);
      }
      list_.Add(item);
    }
  }
  // Assumes the named button exists; a wrong name would dereference null.
  bool Visible(const char* name) { return list_.FindControlByName(Wide(name))->IsVisible(); }
  CVerticalLayoutUI list_;
};

TEST_F(MenuList, StateAnswerGoesToTheItemThatAsked) {
  // Answer "2" selects off2, and item 0's buttons keep their initial visible state.
  EXPECT_TRUE(ApplyMenuStateAnswer(&list_, 2, "2"));
  EXPECT_FALSE(Visible("on2"));
  EXPECT_TRUE(Visible("off2"));
  EXPECT_TRUE(Visible("on0"));  // item 0 untouched
  EXPECT_TRUE(Visible("off0"));
  EXPECT_TRUE(ApplyMenuStateAnswer(&list_, 2, "1"));
  EXPECT_TRUE(Visible("on2"));
  EXPECT_FALSE(Visible("off2"));
  // "0" is in neither value of state_dict, so both of item 0's buttons are hidden.
  EXPECT_TRUE(ApplyMenuStateAnswer(&list_, 0, "0"));
  EXPECT_FALSE(Visible("on0"));
  EXPECT_FALSE(Visible("off0"));
  // False for an item without state, an index past the end, and a negative index.
  EXPECT_FALSE(ApplyMenuStateAnswer(&list_, 1, "1"));  // an item without state
  EXPECT_FALSE(ApplyMenuStateAnswer(&list_, 3, "1"));
  EXPECT_FALSE(ApplyMenuStateAnswer(&list_, -1, "1"));
}

}  // namespace
