/*
 * Reads a menu item's definition, which is base64 user data decoded to a JSON object, and fills
 * the URL template of one of its actions. FillTemplate replaces placeholders in one left-to-right
 * pass, using values that MenuTemplateValues picks from the session and from which placeholders
 * the template contains. The filled URL is treated as code page 936 text and converted to UTF-16.
 */
#include "player/input/menu_actions.h"

#include <json/json.h>

#include <cstdlib>

#include "foundation/encoding.h"
#include "foundation/json_map.h"
#include "platform/text/codepage.h"

namespace {

// The leading decimal number of a text (after an optional sign), 0 when there is none.
long LeadingNumber(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool ParseDefinition(const std::string& definition, Json::Value* root) {
  // Only a non-empty JSON object counts as a definition.
  return ReadJson(definition, *root, nullptr) && root->isObject() && !root->empty();
}

bool HasStateButtons(const Json::Value& root) {
  const Json::Value& dict = root["state_dict"];
  // Only presence is tested here; MenuStateButtons also requires an object.
  return !dict.isNull() && !dict.empty();
}

}  // namespace

std::string FillTemplate(const std::string& templ, const TemplateValues& values) {
  std::string out;
  size_t i = 0;
  while (i < templ.size()) {
    bool replaced = false;
    // Keys are tried only at a '{', in the order of the values, and the first match wins:
    // "{api}/x{foo}" with api "9082" gives "9082/x{foo}".
    if (templ[i] == '{') {
      for (const auto& v : values) {
        const std::string key = "{" + v.first + "}";
        if (templ.compare(i, key.size(), key) == 0) {
          out += v.second;
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    // An unmatched character is copied and scanning resumes at the next one, so "{{index}}" with
    // index "7" gives "{7}".
    if (!replaced) out += templ[i++];
  }
  return out;
}

TemplateValues MenuTemplateValues(const std::string& templ, const MenuSession& s) {
  // strtol reads the leading digits: "12abc" gives 12, and "" gives 0.
  const long index = LeadingNumber(s.indexText);
  const bool standardPort = s.rtspPort == 10000;
  const bool hasLocal = templ.find("{local}") != std::string::npos;
  const bool hasRpa = templ.find("{rpa}") != std::string::npos;
  // Off the standard port, index 2 gives api 10006 and rpa 11020.
  const std::string api = standardPort ? "9082" : std::to_string(index * 3 + 10000);
  const std::string rpa = standardPort ? "9083" : std::to_string(index * 10 + 11000);
  // Values left empty still match their placeholder, so {host} in a template that has {local} is
  // removed rather than kept.
  return {{"local", s.localIp},
          {"host", hasLocal ? std::string() : s.hostIp},
          {"api", hasRpa ? std::string() : api},
          {"rpa", rpa},
          {"index", s.indexText}};
}

std::string DecodeMenuDefinition(const CDuiString& userData) {
  if (userData.str().empty()) return std::string();
  std::string narrow = codepage::Utf16ToUtf8(userData.str());
  std::string bytes = Base64Codec().Decode(narrow.data(), narrow.size());
  // The copy through c_str stops at the first zero byte.
  return std::string(bytes.c_str());  // the text ends at its first zero byte
}

bool BuildMenuRequestUrl(const std::string& definition, const std::string& action, const MenuSession& session,
                         CDuiString* url) {
  Json::Value root;
  if (!ParseDefinition(definition, &root)) return false;
  const Json::Value& events = root["events"];
  if (!events.isObject() || !events[action].isString()) return false;
  // Without state buttons there would be nothing to show the answer on, so no query is built.
  if (action == "get" && !HasStateButtons(root)) return false;
  const std::string templ = events[action].asString();
  const std::string filled = FillTemplate(templ, MenuTemplateValues(templ, session));
  // A template that fills to nothing means there is no request to send.
  if (filled.empty()) return false;
  *url = CDuiString(codepage::Cp936ToUtf16(filled));
  return true;
}

bool MenuStateButtons(const std::string& definition, CDuiString* one, CDuiString* two) {
  Json::Value root;
  if (!ParseDefinition(definition, &root) || !HasStateButtons(root) || !root["state_dict"].isObject()) return false;
  const Json::Value& dict = root["state_dict"];
  *one = dict["1"].isString() ? CDuiString(codepage::Cp936ToUtf16(dict["1"].asString())) : CDuiString();
  *two = dict["2"].isString() ? CDuiString(codepage::Cp936ToUtf16(dict["2"].asString())) : CDuiString();
  return true;
}
