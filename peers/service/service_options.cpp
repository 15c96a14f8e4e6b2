/*
 * Parses the service peer's command line into ServiceOptions. ParseServiceOptions walks argv once.
 * Flag options set booleans, and every other option takes the next argument as its value. Values
 * of --device go through ParseDevice, which splits comma-separated name=value items into a
 * ServiceDevice. The first error stops parsing and returns false with the reason; --help returns
 * false with the usage text, which main tells apart by its opening words. Repeated --device and
 * --raw-start accumulate, and other options keep their last value.
 */
#include "peers/service/service_options.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kUsage[] =
    "service_peer [options]\n"
    "  --port N                 HTTP port on 127.0.0.1 (0: any free port)\n"
    "  --bind ADDR              a 127.x.y.z address (default 127.0.0.1)\n"
    "  --device ITEMS           a device of a device peer on 127.0.0.1, repeatable:\n"
    "                           id=ID,name=NAME,rtsp=PORT,ctrl=PORT,http=PORT[,orient=N]\n"
    "                           [,user=U,password=P][,code=CODE]\n"
    "  --raw-start LABEL=TEXT   a button that hands TEXT to app.startDevide as it is\n"
    "  --account PHONE:PASSWORD the account that may sign in (default 13800000000:123456)\n"
    "  --need-vcode             sign-in asks for the verification code first\n"
    "  --vcode CODE             the verification code (default 246810)\n"
    "  --login-salt TEXT        salt of the sign-in and verification-code signatures\n"
    "  --appkey KEY             application key, the salt of the statistics signature\n"
    "  --record FILE            one JSON line per request\n"
    "  --stdin-control          the end of standard input ends the peer\n"
    "Prints \"service_peer ready http=N\" once it serves.\n";

// Base-10 strtol. Empty text and trailing characters fail: "80x" leaves end at 'x'. Zero is
// accepted, and for --port it asks for any free port.
bool ParsePort(const char* text, int* port) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!*text || *end || v < 0 || v > 65535) return false;
  *port = static_cast<int>(v);
  return true;
}

// Items may come in any order, and a later item overwrites an earlier one. For example,
// "id=d1,name=A,rtsp=8554" leaves ctrl and http at 0 and user, password and code at their
// defaults. An empty string, or a trailing comma, yields an empty item, which fails as not
// name=value.
bool ParseDevice(const std::string& items, ServiceDevice* d, std::string* error) {
  size_t start = 0;
  while (start <= items.size()) {
    size_t comma = items.find(',', start);
    std::string item = items.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      *error = "device: \"" + item + "\" is not name=value";
      return false;
    }
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    bool ok = true;
    if (key == "id") d->id = value;
    else if (key == "name") d->name = value;
    else if (key == "rtsp") ok = ParsePort(value.c_str(), &d->rtsp);
    else if (key == "ctrl") ok = ParsePort(value.c_str(), &d->ctrl);
    else if (key == "http") ok = ParsePort(value.c_str(), &d->http);
    else if (key == "orient") d->orient = atoi(value.c_str());
    else if (key == "user") d->user = value;
    else if (key == "password") d->password = value;
    else if (key == "code") d->code = value;
    else ok = false;
    if (!ok) {
      *error = "device: bad item \"" + item + "\"";
      return false;
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Checked only after every item, so id and name may appear anywhere in the list.
  if (d->id.empty() || d->name.empty()) {
    *error = "device: id and name are needed";
    return false;
  }
  return true;
}

}  // namespace

bool ParseServiceOptions(int argc, char** argv, ServiceOptions* out, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the next argv entry by advancing i; false when the option is the last argument.
    auto value = [&](std::string* v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help") {
      *error = kUsage;
      return false;
    } else if (a == "--need-vcode") {
      out->needVerifyCode = true;
    } else if (a == "--stdin-control") {
      out->stdinControl = true;
    } else if (!value(&v)) {
      *error = "service_peer: " + a + (a.compare(0, 2, "--") == 0 ? " needs a value" : ": unknown option");
      return false;
    } else if (a == "--port") {
      // The comma expression stores the reason and then returns false.
      if (!ParsePort(v.c_str(), &out->port)) return *error = "service_peer: bad port " + v, false;
    } else if (a == "--bind") {
      // Tests and the demo stay on loopback.
      if (v.compare(0, 4, "127.") != 0) return *error = "service_peer: --bind takes a 127.x.y.z address", false;
      // Only the "127." prefix is checked before the address is stored.
      out->bind = v;
    } else if (a == "--device") {
      ServiceDevice d;
      if (!ParseDevice(v, &d, error)) return false;
      out->devices.push_back(d);
    } else if (a == "--raw-start") {
      // Split at the first '=', so the text may contain '=': "A=x=y" gives label "A" and text
      // "x=y".
      size_t eq = v.find('=');
      if (eq == std::string::npos) return *error = "service_peer: --raw-start takes LABEL=TEXT", false;
      out->rawStarts.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--account") {
      // Split at the first colon, so the password may itself contain colons.
      size_t colon = v.find(':');
      if (colon == std::string::npos) return *error = "service_peer: --account takes PHONE:PASSWORD", false;
      out->account = v.substr(0, colon);
      out->password = v.substr(colon + 1);
    } else if (a == "--vcode") {
      out->verifyCode = v;
    } else if (a == "--login-salt") {
      out->loginSalt = v;
    } else if (a == "--appkey") {
      out->appKey = v;
    } else if (a == "--record") {
      out->recordPath = v;
    } else {
      *error = "service_peer: unknown option " + a;
      return false;
    }
  }
  return true;
}
