/*
 * Collects facts about the machine and the installation from ini files in the program folder, WMI,
 * the adapter list, the OS version record and the process list. GetDeviceId builds a device id
 * once from the disk and MAC texts and caches it in g_DeviceId. SendUsageStat combines that id,
 * the OS name and the cfg.ini settings into a parameter list, signs it with MakeSign and sends it
 * with HttpGetAsync. The pure selectors MacAddressOf, OsNameOf and LocalIpOf take their input as
 * arguments, so they work on any given list or record.
 */
#include "foundation/system_info.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "foundation/app_context.h"
#include "foundation/http_request.h"
#include "foundation/ini_file.h"
#include "foundation/request_sign.h"
#include "foundation/string_pair_list.h"
#include "foundation/text_convert.h"
#include "foundation/wmi_query.h"
#include "foundation/write_log.h"
#include "platform/proc/process.h"
#include "platform/sys/system_language.h"
#include "platform/text/codepage.h"

namespace {

constexpr int kMaxVersionChars = 50;
constexpr size_t kKernelNameChars = 15;  // the kernel keeps this much of a process name

CDuiString Wide(const std::string& ascii) { return CDuiString(codepage::Utf8ToUtf16(ascii)); }

// The program folder, ending with "/".
CDuiString ProgramFolder() {
  // g_AppDir is preferred once it is set; before that, the module's directory with a "/" added.
  if (!g_AppDir.IsEmpty()) return g_AppDir;
  return Wide(GetModuleDir() + "/");
}

CDuiString ConfigPath() { return ProgramFolder() + u"cfg.ini"; }

bool IsAppKey(const CDuiString& key) {
  // Exactly 32 characters, each 0-9 or a-f, so a key written with upper-case hex digits is
  // rejected.
  if (key.GetLength() != 32) return false;
  for (char16_t c : key.str())
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  return true;
}

// The event name and value go into a JSON text: quotes, backslashes and control characters
// are escaped so that no value can change its shape.
CDuiString JsonEscape(const CDuiString& text) {
  std::u16string out;
  for (char16_t c : text.str()) {
    if (c == u'"' || c == u'\\') {
      out += u'\\';
      out += c;
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
      out += codepage::Utf8ToUtf16(buffer);
    } else {
      out += c;
    }
  }
  return CDuiString(out);
}

}  // namespace

CDuiString GetLocalVersion() {
  CIniFile ini(ProgramFolder() + u"ver.ini");
  CDuiString version;
  ini.GetString(u"ver", u"ver", version);
  if (version.IsEmpty()) return CDuiString(u"0.0.0.0");
  // A longer value is cut to its first 50 characters.
  return version.Left(kMaxVersionChars);
}

std::string GetDiskSerial() {
  WmiQuery* wmi = GetWmiQuery();
  std::string serial, pnpId;
  wmi->QueryValue(u"Win32_DiskDrive", u"SerialNumber", serial);
  wmi->QueryValue(u"Win32_DiskDrive", u"PNPDeviceID", pnpId);
  // The two texts are joined with no separator between them.
  return serial + pnpId;
}

std::string MacAddressOf(const std::vector<NetworkAdapter>& adapters) {
  const NetworkAdapter* chosen = nullptr;
  for (const NetworkAdapter& a : adapters) {
    // The all-zero test covers every byte of `mac`. The lowest index wins whatever the list order,
    // so indices 3 and then 1 choose 1.
    if (a.loopback || a.macLength < 6) continue;
    bool zero = true;
    for (uint8_t b : a.mac) zero = zero && b == 0;
    if (zero) continue;
    if (!chosen || a.index < chosen->index) chosen = &a;
  }
  if (!chosen) return std::string();
  // 12 hex digits and the terminator.
  char text[13];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", chosen->mac[0], chosen->mac[1],
                chosen->mac[2], chosen->mac[3], chosen->mac[4], chosen->mac[5]);
  return text;
}

std::string GetMacAddress() { return MacAddressOf(ListNetworkAdapters()); }

CDuiString GetDeviceId() {
  // The function-local mutex makes concurrent first calls compute the id only once. A non-empty
  // g_DeviceId is returned without recomputing it.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (g_DeviceId.IsEmpty())
    g_DeviceId = GetStringMd5(StringToDuiString(GetDiskSerial() + "_" + GetMacAddress()));
  return g_DeviceId;
}

std::string OsNameOf(const OsVersionRecord& v) {
  bool workstation = v.productType == VER_NT_WORKSTATION;
  // Chosen by major, then minor version. Example: 5.2 on a workstation with an AMD64 processor
  // gives "WinXp64"; 10.0 gives "Win10" on a workstation and "WinServer2016" otherwise.
  switch (v.majorVersion) {
    case 4:
      if (v.minorVersion == 0 && v.platformId == VER_PLATFORM_WIN32_NT) return "WnNT";
      if (v.minorVersion == 0 && v.platformId == VER_PLATFORM_WIN32_WINDOWS) return "Win95";
      if (v.minorVersion == 10) return "Win98";
      if (v.minorVersion == 90) return "WinMe";
      break;
    case 5:
      if (v.minorVersion == 0) return "Win2000";
      if (v.minorVersion == 1) return "WinXp";
      if (v.minorVersion == 2) {
        if (workstation && v.processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) return "WinXp64";
        return v.serverR2 ? "WinServer2003R2" : "WinServer2003";
      }
      break;
    case 6:
      if (v.minorVersion == 0) return workstation ? "Vista" : "WinServer2008";
      if (v.minorVersion == 1) return workstation ? "Win7" : "WinServer2008R2";
      if (v.minorVersion == 2) return workstation ? "Win8" : "WinServer2012";
      if (v.minorVersion == 3) return workstation ? "Win81" : "WinServer2012R2";
      break;
    case 10:
      if (v.minorVersion == 0) return workstation ? "Win10" : "WinServer2016";
      break;
    default:
      break;
  }
  return "unknown OperatingSystem.";
}

std::string GetOsName() {
  OsVersionRecord version;
  if (!GetOsVersionRecord(&version)) return "unknown OperatingSystem.";
  return OsNameOf(version);
}

void SendUsageStat(const CDuiString& eventName, const CDuiString& value) {
  CIniFile ini(ConfigPath());
  CDuiString api, appKey;
  ini.GetString(u"info", u"api", api);
  ini.GetString(u"info", u"appkey", appKey);
  if (api.IsEmpty() || !IsAppKey(appKey)) {
    // The key itself never reaches the log.
    WriteLog("usage statistics not sent: cfg.ini needs \"api\" and a 32-digit \"appkey\" in [info]");
    return;
  }
  while (!api.IsEmpty() && api.str().back() == u'/') api = api.Left(api.GetLength() - 1);

  CDuiString deviceId = GetDeviceId();
  // The data parameter is the one-member JSON object {"event":"value"}, with both parts escaped.
  CDuiString data = CDuiString(u"{\"") + JsonEscape(eventName) + u"\":\"" + JsonEscape(value) + u"\"}";
  StringPairList params;
  params.emplace_back(u"act", u"gen_stat");
  params.emplace_back(u"cp_appkey", appKey);
  params.emplace_back(u"dev_id", deviceId);
  params.emplace_back(u"dev_type", u"pc");
  params.emplace_back(u"os", StringToDuiString(GetOsName()));
  params.emplace_back(u"ctoken", deviceId);
  params.emplace_back(u"spid", u"0");
  params.emplace_back(u"data", data);
  // The signature is computed over the eight parameters above, with appKey and "#" as its other
  // inputs. It is added last, so it is not one of its own inputs.
  CDuiString sign = MakeSign(params, appKey, u"#");
  params.emplace_back(u"sign", sign);
  HttpGetAsync(0, HTTP_KIND_USAGE_STAT, api + u"/UserStat.php?", params, false);
}

void SendStatEvent(const CDuiString& eventName) { SendUsageStat(eventName, u"0"); }

CDuiString GetAppTitle() {
  CIniFile ini(ConfigPath());
  CDuiString title;
  // Only the exact text "zh" picks "appname".
  ini.GetString(u"info", GetSystemLanguage() == u"zh" ? u"appname" : u"appname_en", title);
  return title;
}

std::string LocalIpOf(const std::vector<NetworkAdapter>& adapters) {
  std::string result;
  for (const NetworkAdapter& a : adapters) {
    // Adapters are visited in list order. A physical adapter with an address but no gateway only
    // becomes the fallback, and a later such adapter replaces it.
    if (!a.physical) continue;
    // An adapter without an address has nothing to announce; "0.0.0.0" is never the answer.
    if (a.ipAddress.empty() || a.ipAddress == "0.0.0.0") continue;
    result = a.ipAddress;
    if (!a.gateway.empty() && a.gateway != "0.0.0.0") return result;
  }
  return result;
}

std::string GetLocalIp() { return LocalIpOf(ListNetworkAdapters()); }

bool IsPhysicalAdapter(const CDuiString& adapterName) {
  return IsPhysicalInterface(codepage::Utf16ToUtf8(adapterName.str()));
}

CDuiString GetSystemLanguage() { return Wide(GetLocaleLanguage()); }

int8_t CompareVersionText(const std::string& a, const std::string& b) {
  auto split = [](const std::string& text, std::vector<std::string>* parts) {
    parts->clear();
    size_t start = 0;
    // The text is split at every '.', and empty parts are kept, so "1..2.3" gives four parts and
    // is accepted.
    for (size_t dot = text.find('.'); dot != std::string::npos; dot = text.find('.', start)) {
      parts->push_back(text.substr(start, dot - start));
      start = dot + 1;
    }
    parts->push_back(text.substr(start));
    return parts->size() == 4;
  };
  std::vector<std::string> pa, pb;
  if (a.empty() || b.empty() || !split(a, &pa) || !split(b, &pb)) return 3;
  for (size_t i = 0; i < 4; ++i) {
    int c = pa[i].compare(pb[i]);
    if (c > 0) return 1;
    if (c < 0) return -1;
  }
  return 0;
}

bool IsWow64() { return false; }

bool OpenChatGroup(const CDuiString&) { return false; }

bool ReadPnpInstanceId(const CDuiString&, CDuiString& value) {
  value.Empty();
  std::printf("Get Register Info Error! Error Code is %ld\n", 2L);  // not found
  return false;
}

int IsPciAdapter(const NetworkAdapter& adapter) {
  CDuiString instanceId;
  if (!ReadPnpInstanceId(Wide(adapter.name), instanceId)) return -2;
  // The "PCI" prefix test is case-sensitive.
  return instanceId.Left(3) == u"PCI" ? 0 : -1;
}

void DeleteFolderTree(const CDuiString& folder) {
  if (folder.IsEmpty()) return;
  std::error_code ec;
  // The error_code overload keeps failures from throwing; they are ignored.
  std::filesystem::remove_all(std::filesystem::path(codepage::Utf16ToUtf8(folder.str())), ec);
}

bool FindProcessIdByName(const CDuiString& name, DWORD* processId) {
  // The name is cut to 15 bytes of UTF-8 to match what the kernel keeps, so a longer name matches
  // any process whose first 15 bytes agree.
  std::string wanted = codepage::Utf16ToUtf8(name.str()).substr(0, kKernelNameChars);
  if (wanted.empty()) return false;
  for (const ProcessEntry& p : ListProcesses()) {
    if (p.name == wanted) {
      // processId may be null when the caller only wants to know whether a match exists.
      if (processId) *processId = static_cast<DWORD>(p.pid);
      return true;
    }
  }
  return false;
}

bool TerminateProcessById(DWORD processId) {
  // Process id 0 is refused before anything is opened.
  if (processId == 0) return false;
  ProcessPtr process = Process::Open(static_cast<pid_t>(processId));
  if (!process) return false;
  return process->Terminate();
}
