// A JSON object answer as a map of member name to text, and the bounded JSON reading that every
// reader of answers and records in the program shares.
#pragma once
#include <cstddef>
#include <map>
#include <string>

#include "platform/text/dui_string.h"

namespace Json { class Value; }

using JsonMap = std::map<CDuiString, CDuiString>;

// Answers and records are small and shallow; deeper nesting or larger member texts are refused,
// so a hostile text cannot make a member's styled text grow with the square of its depth.
constexpr int kMaxJsonDepth = 64;                  // arrays and objects inside one another
constexpr size_t kMaxJsonMemberText = 1024 * 1024;  // bytes of one member's text

// Parses `text` (comments allowed) into `root`. False when it is not JSON or nests deeper than
// kMaxJsonDepth; `error` then tells why, without quoting the text. Never throws.
bool ReadJson(const std::string& text, Json::Value& root, std::string* error);
// The text of a member: a string as it is, any other value as its styled JSON text, which ends
// with a line feed. False (text empty) when that text would pass kMaxJsonMemberText.
bool JsonMemberText(const Json::Value& value, std::string& text);

// Fills `map` from a JSON object (names kept when already present); false only for an empty text
// or an internal error. Refused texts leave the map as it was; every refusal is logged with the
// text's length and the reason, never with the text.
bool GetJsonMap(const CDuiString& json, JsonMap& map, bool utf8ToAnsi);
bool GetJsonMapUtf8(const CDuiString& json, JsonMap& map);
// As JsonMemberText; an empty text for a value whose text would be too large.
std::string JsonValueToString(const Json::Value& value);
CDuiString JsonValueToDuiString(const Json::Value& value);
