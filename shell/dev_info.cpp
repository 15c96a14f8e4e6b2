#include "shell/dev_info.h"

#include <json/json.h>

#include <cstdlib>

#include "foundation/text_convert.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

std::string MemberText(const Json::Value& root, const char* name) {
  const Json::Value& v = root.isObject() ? root[name] : Json::Value::nullSingleton();
  if (v.isString()) return v.asString();
  Json::StyledWriter writer;
  return writer.write(v);
}

CDuiString Widen(const std::string& s) { return StringToDuiString(s); }

int32_t LeadingInt(const std::string& s) { return static_cast<int32_t>(strtol(s.c_str(), nullptr, 10)); }

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

CDevInfo::CDevInfo() : m_bNameEncoded(true), m_nReserved(0), m_nChPort(0), m_nOrient(0) {}

CDevInfo::CDevInfo(const CDuiString& json) : CDevInfo() {
  try {
    Json::Reader reader;
    Json::Value root;
    if (reader.parse(DuiStringToString(json), root) && root.isObject() && !root.empty()) ParseFromJson(root);
  } catch (...) {
    // Not a device record: it stays empty.
  }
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
    m_strTermName = Widen(MemberText(value, "term_name"));
    m_strName = Widen(Utf8ToAnsi(PercentDecode(MemberText(value, "name"))));
    m_strState = Widen(MemberText(value, "state"));
    m_strAtime = Widen(MemberText(value, "atime"));
    m_strCtrtime = Widen(MemberText(value, "ctrtime"));
    m_strDetime = Widen(MemberText(value, "detime"));
    m_strAddr = Widen(MemberText(value, "addr"));
    m_strPort = Widen(MemberText(value, "port"));
    m_strToken = Widen(MemberText(value, "token"));
    if (!(value["list"] == Json::Value::nullSingleton())) m_strList = Widen(MemberText(value, "list"));
    m_strId = Widen(MemberText(value, "id"));
    m_strLIp = Widen(MemberText(value, "l_ip"));
    m_nChPort = LeadingInt(MemberText(value, "ch_port"));
    m_strSnapCh = Widen(MemberText(value, "snap_ch"));
    m_nOrient = LeadingInt(MemberText(value, "orient"));
    m_strHIp = Widen(MemberText(value, "hIp"));
    Json::Reader reader;
    Json::Value label;
    if (reader.parse(MemberText(value, "labelObj"), label) && label.isObject() && !label.empty())
      m_strIdx = Widen(MemberText(label, "idx"));
  } catch (...) {
    // A member of an unexpected kind leaves the rest of the record as it is.
  }
}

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
