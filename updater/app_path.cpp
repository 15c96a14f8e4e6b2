/*
 * Holds one folder for the whole process behind a mutex. The first AppPath call fixes it to the
 * executable's folder, unless SetAppPath has already set one.
 */
#include "updater/app_path.h"

#include <mutex>

#include "platform/proc/process.h"

namespace {
std::mutex g_mutex;
std::string g_appPath;
bool g_chosen = false;
}  // namespace

std::string AppPath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_chosen) {
    g_appPath = GetModuleDir();
    g_chosen = true;
  }
  return g_appPath;
}

void SetAppPath(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Trailing slashes are cut just below, but a lone "/" stays.
  g_appPath = folder;
  while (g_appPath.size() > 1 && g_appPath.back() == '/') g_appPath.pop_back();
  g_chosen = true;
}

std::string AppFile(const std::string& name) { return AppPath() + "/" + name; }
