#include "foundation/json_map.h"

#include <json/json.h>

#include "foundation/text_convert.h"
#include "foundation/write_log.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

std::string JsonValueToString(const Json::Value& value) {
  if (value.isString()) return value.asString();
  Json::StyledWriter writer;
  return writer.write(value);
}

CDuiString JsonValueToDuiString(const Json::Value& value) { return StringToDuiString(JsonValueToString(value)); }

bool GetJsonMap(const CDuiString& json, JsonMap& map, bool utf8ToAnsi) {
  std::string narrow = DuiStringToString(json);
  if (json.IsEmpty()) {
    WriteLog("GetJsonMap error strJson=%s", narrow.c_str());
    return false;
  }
  try {
    Json::Reader reader(Json::Features::all());
    Json::Value root;
    if (reader.parse(narrow, root) && root.isObject() && !root.empty()) {
      for (const std::string& name : root.getMemberNames()) {
        std::string text = JsonValueToString(root[name]);
        if (utf8ToAnsi) text = Utf8ToAnsi(text);
        map.emplace(StringToDuiString(name), StringToDuiString(text));
      }
    }
    return true;
  } catch (...) {
    WriteLog("GetJsonMap error strJson=%s", narrow.c_str());
    return false;
  }
}

bool GetJsonMapUtf8(const CDuiString& json, JsonMap& map) { return GetJsonMap(json, map, true); }
