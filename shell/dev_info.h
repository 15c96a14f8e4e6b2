// One remote device as the service describes it; it launches its own player process.
#pragma once
#include <cstdint>
#include <string>

#include "platform/proc/process.h"
#include "platform/text/dui_string.h"

namespace Json { class Value; }

class CDevInfo {
 public:
  CDevInfo();
  explicit CDevInfo(const CDuiString& json);
  // Strings of the value are UTF-8, as the first constructor's reader gives them.
  explicit CDevInfo(const Json::Value& value);
  virtual ~CDevInfo() = default;
  CDevInfo& operator=(const CDevInfo& other);

  void ParseFromJson(const Json::Value& value);
  // Starts the player process of this device and hands it the session; null on failure (logged).
  ProcessPtr LaunchPlayerProcess() const;

  bool m_bNameEncoded;
  CDuiString m_strTermName;
  CDuiString m_strName;
  CDuiString m_strState;
  CDuiString m_strDetime;
  CDuiString m_strAtime;
  CDuiString m_strCtrtime;
  CDuiString m_strAddr;
  CDuiString m_strPort;
  CDuiString m_strToken;
  CDuiString m_strList;
  CDuiString m_strId;
  CDuiString m_strHIp;
  CDuiString m_strIdx;
  int32_t m_nReserved;
  CDuiString m_strLIp;
  int32_t m_nChPort;
  CDuiString m_strSnapCh;
  int32_t m_nOrient;
};

std::string PercentDecode(const std::string& text);
void RemoveBackslashesFrom9(std::string& text);
