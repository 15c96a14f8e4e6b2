// What the main program says about the machine and the installation: version, device id, OS
// name, window title, local address, language; and the usage-statistics request to the service.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/network_adapters.h"
#include "platform/sys/os_version.h"
#include "platform/text/dui_string.h"
#include "platform/win/types.h"

// Section "ver", key "ver" of "ver.ini" in the program folder, at most 50 characters;
// "0.0.0.0" when the file, the key or the value is missing.
CDuiString GetLocalVersion();
// Serial number and PnP device id of the disk drive as WMI reports them, joined; empty here,
// where WMI is not connected.
std::string GetDiskSerial();
// "%02x" x 6 of the first interface, by index, that is not the loopback and has a non-zero
// hardware address; empty when there is none.
std::string GetMacAddress();
std::string MacAddressOf(const std::vector<NetworkAdapter>& adapters);
// g_DeviceId, computed on the first call (MD5 of the disk text, "_" and the MAC text) and kept
// for the life of the process. Safe to call from several threads.
CDuiString GetDeviceId();
// The short name of the operating system, "unknown OperatingSystem." when the system reports
// no Windows version (always on this system) or one the table does not know.
std::string GetOsName();
std::string OsNameOf(const OsVersionRecord& version);

// Reports one event to the service's "/UserStat.php?" on the host of the "api" setting, signed
// with the "appkey" setting (section "info" of cfg.ini). The answer is not read. Nothing is sent
// when either setting is missing or the key is not 32 lower-case hex digits.
void SendUsageStat(const CDuiString& eventName, const CDuiString& value);
void SendStatEvent(const CDuiString& eventName);

// Section "info" of cfg.ini in the program folder: "appname" when the system language is "zh",
// else "appname_en"; empty when missing.
CDuiString GetAppTitle();
// The IPv4 address of the physical interface to announce; never "0.0.0.0"; empty when none.
std::string GetLocalIp();
// The choice over a given adapter list in the system's order: the first physical adapter whose
// address and gateway are both set, else the address of the last physical adapter that has one.
std::string LocalIpOf(const std::vector<NetworkAdapter>& adapters);
bool IsPhysicalAdapter(const CDuiString& adapterName);
// ISO 639 name of the user's language ("zh", "en"); empty when the locale names none.
CDuiString GetSystemLanguage();

// Offered, not called by the program.
// Versions "a.b.c.d" compared part by part as texts: 1, -1 or 0; 3 when either is empty or
// does not hold exactly three ".".
int8_t CompareVersionText(const std::string& a, const std::string& b);
// No 32-bit emulation layer exists here: false.
bool IsWow64();
// The messaging client whose group link this opens does not exist here: false.
bool OpenChatGroup(const CDuiString& groupNumber);
// There is no registry here: prints the read error and returns false.
bool ReadPnpInstanceId(const CDuiString& keyPath, CDuiString& value);
// 0 for a PCI adapter, -1 for another, -2 when it cannot be told (always here, no registry).
int IsPciAdapter(const NetworkAdapter& adapter);
// Deletes the folder with everything in it (links are removed, not followed); nothing for "".
void DeleteFolderTree(const CDuiString& folder);
// The first process whose executable name is `name` (names are kept to 15 characters by the
// kernel, so longer names compare by those).
bool FindProcessIdByName(const CDuiString& name, DWORD* processId);
bool TerminateProcessById(DWORD processId);
