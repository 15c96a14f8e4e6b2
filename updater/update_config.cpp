/*
 * Reads the [server] keys of ini/updater.ini over UpdateConfig's defaults: each key replaces its
 * default only when usable, so an absent or empty key, or a number out of range, leaves the
 * default.
 */
#include "updater/update_config.h"

#include <cmath>

#include "updater/app_path.h"
#include "updater/cls_ini_file.h"
#include "updater/update_http.h"

UpdateConfig ReadUpdateConfig() {
  UpdateConfig c;
  Cls_IniFile ini(AppFile("ini/updater.ini"));
  auto text = [&ini](const char* key, std::string& into) {
    std::string v = ini.GetIniKey("server", key);
    if (!v.empty()) into = v;
  };
  auto seconds = [&ini](const char* key, uint32_t& into) {
    double v = LeadingDouble(ini.GetIniKey("server", key));
    // "2.5" gives 2500 ms; zero, negative values or 86400 seconds and more keep the default.
    if (v > 0 && v < 86400) into = static_cast<uint32_t>(std::lround(v * 1000));
  };
  text("host", c.updateHost);
  text("home", c.homePage);
  text("web", c.webHost);
  double port = LeadingDouble(ini.GetIniKey("server", "binport"));
  // A fractional port is truncated, so "8080.9" gives 8080.
  if (port >= 1 && port <= 65535) c.binaryPort = static_cast<int>(port);
  seconds("idle", c.raceIdleMs);
  seconds("connect", c.connectTimeoutMs);
  return c;
}
