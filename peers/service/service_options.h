// The service peer's command line.
#pragma once
#include <string>
#include <vector>

// One device of the service, hosted by a device peer on 127.0.0.1.
struct ServiceDevice {
  std::string id, name;
  int rtsp = 0, ctrl = 0, http = 0, orient = 0;
  std::string user = "zv", password = "zvpass";
  std::string code = "200";  // what the start request's "code" says
};

struct ServiceOptions {
  std::string bind = "127.0.0.1";
  int port = 0;
  std::vector<ServiceDevice> devices;
  // Buttons that hand their text to app.startDevide as it is (label, text).
  std::vector<std::pair<std::string, std::string>> rawStarts;
  std::string account = "13800000000", password = "123456";
  std::string nick = "Zorvane";
  bool needVerifyCode = false;
  std::string verifyCode = "246810";
  std::string loginSalt = "zv-login-salt-21chars";  // 21 printable characters
  std::string appKey = "7c3e9a1f5b2d48e6a0f4c8b1d9e2a7f3";
  std::string recordPath;
  bool stdinControl = false;
};

// False with the reason for a bad command line; "--help" gives the usage as the reason.
bool ParseServiceOptions(int argc, char** argv, ServiceOptions* out, std::string* error);
