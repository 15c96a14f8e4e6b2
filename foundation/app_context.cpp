/*
 * Holds the process-wide AppContext and the global path and route texts, and sets them up and
 * tears them down. InitAppContext must run first: it clears the session block, creates the request
 * pool, derives the program, image and log folders from the module folder, opens the log there and
 * then the settings database. GetRouteAddresses parses the route text once under a mutex and keeps
 * the result in the context for later calls.
 */
#include "foundation/app_context.h"

#include <cstdlib>
#include <cstring>

#include "foundation/encoding.h"
#include "foundation/settings_db.h"
#include "foundation/thread_pool.h"
#include "foundation/text_convert.h"
#include "foundation/write_log.h"
#include "platform/proc/process.h"
#include "platform/sys/file_attributes.h"
#include "platform/text/codepage.h"
#include "foundation/window_messages.h"

CDuiString g_AppDir;
CDuiString g_ImageDir;
CDuiString g_RouteList;
CDuiString g_DeviceId;

namespace {

AppContext g_context;
std::mutex g_routeMutex;

// File names reach the file system as UTF-8, its encoding here.
std::string FsPath(const CDuiString& path) { return codepage::Utf16ToUtf8(path.str()); }

}  // namespace

AppContext* GetAppContext() { return &g_context; }

void InitAppContext() {
  memset(&g_context.session, 0, sizeof(g_context.session));
  g_context.pRequestPool = new CThreadPoolEx(6);

  std::string dir = GetModuleDir();
  // When the module folder is unknown, g_AppDir keeps its earlier value, so the image and log
  // folders below are named relative to it.
  if (!dir.empty()) g_AppDir = CDuiString(codepage::Utf8ToUtf16(dir + "/"));

  g_ImageDir = g_AppDir + u"image";
  if (!DirectoryExists(g_ImageDir)) CreatePrivateDirectory(FsPath(g_ImageDir));

  CDuiString logDir = g_AppDir + u"log";
  if (!logDir.IsEmpty()) {
    // OpenLogFile receives the folder ending in '/'.
    if (logDir.str().back() != u'/') logDir += u'/';
    if (!DirectoryExists(logDir)) CreatePrivateDirectory(FsPath(logDir));
    OpenLogFile(FsPath(logDir));
  }
  OpenSettingsDb();
}

void CloseAppContextResources() {
  CloseSettingsDb();
  CloseLogFile();
}

void UninitAppContext() { CloseAppContextResources(); }

uint32_t ResolveHostAddr(const char* host) { return ResolveIPv4(host ? host : ""); }

const std::vector<sockaddr_in>* GetRouteAddresses() {
  std::lock_guard<std::mutex> lock(g_routeMutex);
  // Once built, the list is returned on every call, even when it came out empty or g_RouteList
  // changed afterwards.
  if (g_context.pRouteAddresses) return g_context.pRouteAddresses;
  if (g_RouteList.IsEmpty()) return nullptr;
  auto* list = new std::vector<sockaddr_in>();
  g_context.pRouteAddresses = list;
  // Items are separated by '#', each "host:port"; runs of '#' give no empty items, since
  // SplitString drops them.
  for (const std::string& item : SplitString(WStringToString(g_RouteList.str()), "#")) {
    std::vector<std::string> parts = SplitString(item, ":");
    // An item needs a host and a port; a lone piece has lost one of them.
    if (parts.size() < 2) continue;
    unsigned long port = 0;
    const char* p = parts[1].c_str();
    while (*p >= '0' && *p <= '9' && port <= 65535) port = port * 10 + static_cast<unsigned long>(*p++ - '0');
    if (port > 65535) continue;
    uint32_t addr = ResolveIPv4(parts[0]);
    if (addr == INADDR_NONE) continue;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = addr;
    list->push_back(sa);
  }
  return list;
}

bool DirectoryExists(const CDuiString& path) {
  std::string p = codepage::Utf16ToUtf8(path.str());
  if (p.empty()) return false;
  // A trailing separator goes, but not the root's own.
  if (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  // A lone backslash is taken as the root "/".
  if (p == "\\") p.assign(1, '/');
  return GetFileAttributes(p) == FILE_ATTRIBUTE_DIRECTORY;
}

CDuiString GetAppDir() { return g_AppDir; }

CDuiString GetImageDir() {
  // The folder is made again here if it was removed after start-up.
  if (!DirectoryExists(g_ImageDir)) CreatePrivateDirectory(FsPath(g_ImageDir));
  return g_ImageDir;
}

void SetRouteList(const CDuiString& text) { g_RouteList = text; }
CThreadPoolEx* GetRequestPool() { return g_context.pRequestPool; }
HWND GetMainWnd() { return g_context.hMainWnd; }
HWND GetPlayerWnd() { return g_context.hPlayerWnd; }
void SetMainWnd(HWND hwnd) { g_context.hMainWnd = hwnd; }
void SetPlayerWnd(HWND hwnd) { g_context.hPlayerWnd = hwnd; }

BOOL PostLaunchFailed(HWND hwnd, int code) {
  return PostMessage(hwnd, WM_PLAYER_LAUNCH_FAILED, static_cast<WPARAM>(code), 0);
}
