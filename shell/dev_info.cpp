/*
 * Builds a device record from the service's JSON. The text constructor converts to UTF-8 and
 * parses, and both constructors hand the object to ParseFromJson. ParseFromJson first copies each
 * listed member's text through JsonMemberText and only then assigns fields, so a record with an
 * oversized member changes nothing. Most texts are widened from UTF-8; the name is percent-decoded
 * and passed through Utf8ToAnsi. ch_port and orient become integers, and labelObj is parsed again
 * as JSON for its idx.
 */
#include "shell/dev_info.h"

#include <json/json.h>

#include <cstdlib>
#include <map>

#include "foundation/json_map.h"
#include "foundation/text_convert.h"
#include "foundation/write_log.h"
#include "platform/text/codepage.h"

namespace {

// The members ParseFromJson reads.
const char* const kMembers[] = {"term_name", "name", "state", "atime", "ctrtime", "detime",
                                "addr",      "port", "token", "list",  "id",      "l_ip",
                                "ch_port",   "snap_ch", "orient", "hIp", "labelObj"};

// Records are read as UTF-8, so their member texts are UTF-8.
CDuiString Widen(const std::string& utf8) { return CDuiString(codepage::Utf8ToUtf16(utf8)); }

// Reads the leading decimal digits with strtol: "12abc" gives 12, while "" or "abc" gives 0.
int32_t LeadingInt(const std::string& s) { return static_cast<int32_t>(strtol(s.c_str(), nullptr, 10)); }

// Value of one hex digit in either case, and -1 for anything else, which makes PercentDecode copy
// the percent sign as it is.
int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CDevInfo::CDevInfo() : m_bNameEncoded(true), m_nReserved(0), m_nChPort(0), m_nOrient(0) {}

CDevInfo::CDevInfo(const CDuiString& json) : CDevInfo() {
  // Read as UTF-8, never as code page 936: there the second byte of characters such as 淺 is a
  // backslash, which would end up escaping the JSON string's closing quote.
  std::string text = codepage::Utf16ToUtf8(json.str());
  Json::Value root;
  std::string error;
  // A parse failure logs the text's length and the reader's message and leaves every field at its
  // default. A non-object or an empty object also leaves the defaults.
  if (!ReadJson(text, root, &error)) {
    WriteLog("CDevInfo error length=%zu: %s", text.size(), error.c_str());
    return;
  }
  if (root.isObject() && !root.empty()) ParseFromJson(root);
}

CDevInfo::CDevInfo(const Json::Value& value) : CDevInfo() { ParseFromJson(value); }

CDevInfo& CDevInfo::operator=(const CDevInfo& o) {
  m_strTermName = o.m_strTermName;
  m_strName = o.m_strName;
  m_strState = o.m_strState;
  m_strDetime = o.m_strDetime;
  m_strAtime = o.m_strAtime;
  m_strCtrtime = o.m_strCtrtime;
  m_strAddr = o.m_strAddr;
  m_strPort = o.m_strPort;
  m_strToken = o.m_strToken;
  m_strId = o.m_strId;
  m_nReserved = o.m_nReserved;
  return *this;
}

void CDevInfo::ParseFromJson(const Json::Value& value) {
  if (!value.isObject()) return;
  try {
    // Every member's text first: a record with one that is too large changes nothing.
    std::map<std::string, std::string> texts;
    for (const char* name : kMembers) {
      // texts[name] is created even for an absent member. JsonMemberText fails only on a text that
      // is too large, and then nothing is assigned.
      if (!JsonMemberText(value[name], texts[name])) {
        WriteLog("CDevInfo error: the member %s passes %zu bytes", name, kMaxJsonMemberText);
        return;
      }
    }
    m_strTermName = Widen(texts["term_name"]);
    m_strName = StringToDuiString(Utf8ToAnsi(PercentDecode(texts["name"])));
    m_strState = Widen(texts["state"]);
    m_strAtime = Widen(texts["atime"]);
    m_strCtrtime = Widen(texts["ctrtime"]);
    m_strDetime = Widen(texts["detime"]);
    m_strAddr = Widen(texts["addr"]);
    m_strPort = Widen(texts["port"]);
    m_strToken = Widen(texts["token"]);
    // An absent or null list leaves m_strList as it was, so parsing again into the same record
    // keeps the old list.
    if (!(value["list"] == Json::Value::nullSingleton())) m_strList = Widen(texts["list"]);
    m_strId = Widen(texts["id"]);
    m_strLIp = Widen(texts["l_ip"]);
    m_nChPort = LeadingInt(texts["ch_port"]);
    m_strSnapCh = Widen(texts["snap_ch"]);
    m_nOrient = LeadingInt(texts["orient"]);
    m_strHIp = Widen(texts["hIp"]);
    // labelObj holds JSON text of its own. m_strIdx changes only when that text parses to a
    // non-empty object whose idx passes JsonMemberText.
    Json::Value label;
    std::string idx;
    if (ReadJson(texts["labelObj"], label, nullptr) && label.isObject() && !label.empty() &&
        JsonMemberText(label.get("idx", Json::Value::nullSingleton()), idx))
      m_strIdx = Widen(idx);
  } catch (...) {
    // Memory ran out: the record keeps what it had.
  }
}

// Decodes %XX when both digits are hex and both lie inside the text: "a%2Fb" gives "a/b", while
// "%zz" or a trailing "%4" are copied unchanged.
std::string PercentDecode(const std::string& text) {
  std::string out;
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    if (text[i] == '%' && i + 2 < n && HexNibble(text[i + 1]) >= 0 && HexNibble(text[i + 2]) >= 0) {
      out += static_cast<char>(HexNibble(text[i + 1]) * 16 + HexNibble(text[i + 2]));
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

void RemoveBackslashesFrom9(std::string& text) {
  for (size_t i = 9; i < text.size(); ++i) {
    if (text[i] == '\\') text.erase(i, 1);
  }
}
