// The per-process application context, the global texts and the route addresses of a player.
#pragma once
#include <mutex>
#include <vector>

#include "foundation/session_block.h"
#include "platform/net/socket.h"
#include "platform/text/dui_string.h"
#include "platform/win/types.h"

class CThreadPoolEx;
struct sqlite3;

constexpr int kInvalidFileHandle = -1;

struct AppContext {
  PlayerSessionBlock session;
  CThreadPoolEx* pRequestPool;
  std::vector<sockaddr_in>* pRouteAddresses;
  HWND hPlayerWnd;
  HWND hMainWnd;
  int hLogFile;  // 0 before start-up, kInvalidFileHandle when the log could not be opened
  HWND hUpdaterWnd;
  sqlite3* pDb;
  std::recursive_mutex* pDbLock;
  CThreadPoolEx* pDbPool;
};

extern CDuiString g_AppDir;    // program folder, ending with "/"
extern CDuiString g_ImageDir;  // g_AppDir + "image"
extern CDuiString g_RouteList;
extern CDuiString g_DeviceId;

AppContext* GetAppContext();
void InitAppContext();
void UninitAppContext();

// The route list of a player as IPv4 socket addresses, parsed from g_RouteList on the first call
// that finds it set; null while it is empty. Owned by the context, never freed.
const std::vector<sockaddr_in>* GetRouteAddresses();
uint32_t ResolveHostAddr(const char* host);
bool DirectoryExists(const CDuiString& path);

CDuiString GetAppDir();
CDuiString GetImageDir();
void SetRouteList(const CDuiString& text);
CThreadPoolEx* GetRequestPool();
HWND GetMainWnd();
HWND GetPlayerWnd();
void SetMainWnd(HWND hwnd);
void SetPlayerWnd(HWND hwnd);
BOOL PostLaunchFailed(HWND hwnd, int code);

// Shutdown steps of the context in their order; the request pool lives on. The database steps are
// filled by the settings database.
void CloseAppContextResources();
