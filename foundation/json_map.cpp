#include "foundation/json_map.h"

#include <json/json.h>

#include <memory>
#include <utility>
#include <vector>

#include "foundation/text_convert.h"
#include "foundation/write_log.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr size_t kMaxErrorText = 200;

// jsoncpp's messages quote a bad number token, and a log line must carry nothing of the text:
// quoted spans longer than one character (the expected '}' and the like stay) become "...".
std::string ErrorWithoutText(const std::string& message) {
  std::string out;
  for (size_t i = 0; i < message.size() && out.size() < kMaxErrorText; ++i) {
    char c = message[i];
    if (c == '\'') {
      size_t close = message.find('\'', i + 1);
      if (close != std::string::npos) {
        out += close > i + 2 ? std::string("'...'") : message.substr(i, close - i + 1);
        i = close;
        continue;
      }
    }
    if (c == '*' && (i == 0 || message[i - 1] == '\n')) continue;  // the list's bullet
    if (c == '\n' || c == '\r') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// An upper bound of the bytes StyledWriter writes for `value` at nesting `depth`: every value on a
// line of its own with three spaces of indentation a level, a member name, the token and its
// punctuation; a string escapes to at most six characters a byte; a comment may repeat the
// indentation on each of its lines. Stops counting once the bound passes `limit`.
size_t StyledTextBound(const Json::Value& value, size_t depth, size_t limit) {
  if (depth > static_cast<size_t>(kMaxJsonDepth)) return limit + 1;
  const size_t line = 3 * depth + 8;
  size_t n = line;
  for (Json::CommentPlacement where : {Json::commentBefore, Json::commentAfterOnSameLine, Json::commentAfter}) {
    if (value.hasComment(where)) n += (value.getComment(where).size() + 1) * (line + 1);
  }
  switch (value.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      n += 6 * static_cast<size_t>(end - begin) + 2;
      break;
    }
    case Json::arrayValue:
    case Json::objectValue:
      n += line;  // the closing bracket
      for (auto it = value.begin(); it != value.end() && n <= limit; ++it) {
        if (value.isObject()) n += 6 * it.name().size() + 5;
        if (n <= limit) n += StyledTextBound(*it, depth + 1, limit - n);
      }
      break;
    default:
      n += 32;  // null, a boolean or a number
      break;
  }
  return n;
}

}  // namespace

bool ReadJson(const std::string& text, Json::Value& root, std::string* error) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["allowTrailingCommas"] = false;
  builder["skipBom"] = false;
  builder["stackLimit"] = kMaxJsonDepth;
  std::string message;
  bool ok = false;
  try {
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ok = reader->parse(text.data(), text.data() + text.size(), &root, &message);
  } catch (const Json::RuntimeError&) {
    message = "nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
  } catch (const std::exception& e) {
    message = e.what();
  }
  if (!ok && error) *error = ErrorWithoutText(message);
  return ok;
}

bool JsonMemberText(const Json::Value& value, std::string& text) {
  text.clear();
  if (value.isString()) {
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    if (static_cast<size_t>(end - begin) > kMaxJsonMemberText) return false;
    text.assign(begin, end);
    return true;
  }
  if (StyledTextBound(value, 0, kMaxJsonMemberText) > kMaxJsonMemberText) return false;
  Json::StyledWriter writer;
  text = writer.write(value);
  return true;
}

std::string JsonValueToString(const Json::Value& value) {
  std::string text;
  JsonMemberText(value, text);
  return text;
}

CDuiString JsonValueToDuiString(const Json::Value& value) { return StringToDuiString(JsonValueToString(value)); }

bool GetJsonMap(const CDuiString& json, JsonMap& map, bool utf8ToAnsi) {
  if (json.IsEmpty()) {
    WriteLog("GetJsonMap error length=0");
    return false;
  }
  std::string narrow;
  try {
    narrow = DuiStringToString(json);
    Json::Value root;
    std::string error;
    if (!ReadJson(narrow, root, &error)) {
      WriteLog("GetJsonMap error length=%zu: %s", narrow.size(), error.c_str());
      return true;
    }
    if (!root.isObject() || root.empty()) return true;
    // Every member is read before the map changes: a refused answer leaves nothing behind.
    std::vector<std::pair<std::string, std::string>> members;
    for (const std::string& name : root.getMemberNames()) {
      std::string text;
      if (!JsonMemberText(root[name], text)) {
        WriteLog("GetJsonMap error length=%zu: a member's text passes %zu bytes", narrow.size(), kMaxJsonMemberText);
        return true;
      }
      members.emplace_back(name, std::move(text));
    }
    for (auto& [name, text] : members) {
      if (utf8ToAnsi) text = Utf8ToAnsi(text);
      map.emplace(StringToDuiString(name), StringToDuiString(text));
    }
    return true;
  } catch (const std::exception& e) {
    WriteLog("GetJsonMap error length=%zu: %s", narrow.size(), ErrorWithoutText(e.what()).c_str());
    return false;
  } catch (...) {
    WriteLog("GetJsonMap error length=%zu", narrow.size());
    return false;
  }
}

bool GetJsonMapUtf8(const CDuiString& json, JsonMap& map) { return GetJsonMap(json, map, true); }
