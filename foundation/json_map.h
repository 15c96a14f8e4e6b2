// A JSON object answer as a map of member name to text.
#pragma once
#include <map>
#include <string>

#include "platform/text/dui_string.h"

namespace Json { class Value; }

using JsonMap = std::map<CDuiString, CDuiString>;

// Fills `map` from a JSON object (names kept when already present); false only for an empty text
// or an internal error, both logged.
bool GetJsonMap(const CDuiString& json, JsonMap& map, bool utf8ToAnsi);
bool GetJsonMapUtf8(const CDuiString& json, JsonMap& map);
std::string JsonValueToString(const Json::Value& value);
CDuiString JsonValueToDuiString(const Json::Value& value);
