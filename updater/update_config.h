// Where the updater finds its service: "ini/updater.ini" in the program folder, section [server]:
//   host     the update host, "name" or "name:port" (plain HTTP)
//   binport  port of the binary version service (8080)
//   home     the service's home page, opened after the last failed attempt
//   web      the web host of the manual download page
//   idle     seconds a race may get less than 1 KiB a second (nothing included) before it is
//            retried (30)
//   connect  seconds a connection attempt may take (20)
#pragma once
#include <cstdint>
#include <string>

struct UpdateConfig {
  std::string updateHost = "update.zorvane.com";
  int binaryPort = 8080;
  std::string homePage = "http://www.zorvane.com/";
  std::string webHost = "http://www.zorvane.com";
  uint32_t raceIdleMs = 30000;
  uint32_t connectTimeoutMs = 20000;
};

UpdateConfig ReadUpdateConfig();
