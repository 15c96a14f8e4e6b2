#include "peers/device/options.h"

#include "platform/net/socket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts only a whole decimal number within lo..hi. errno catches overflow, end == text an empty
// string, and *end trailing text. *out is left untouched on failure.
bool ParseInt(const char* text, long lo, long hi, int* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// The value of one hex digit in either case, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

const char* PeerUsage() {
  return "usage: device_peer [options]\n"
         "  --bind ADDR            listen address (default 127.0.0.1; loopback only unless\n"
         "  --allow-non-loopback   is given)\n"
         "  --rtsp-port N          RTSP server, also answers /clipboard (default 10000; 0 = any)\n"
         "  --ctrl-port N          controller recorder, UDP and TCP (default 6000)\n"
         "  --http-port N          clipboard, screenshot and menu HTTP (default 9080)\n"
         "  --discovery-port N     discovery responder (default 7678)\n"
         "  --record FILE          append every request received as JSON lines\n"
         "  --record-pictures      also record each picture sent (index, RTP time, send time)\n"
         "  --stamp-pictures       write each picture's index into its top left corner\n"
         "  --dump-video FILE      append the H.264 access units sent (Annex B) to FILE\n"
         "  --nagle                leave Nagle's algorithm on for RTSP connections (as some\n"
         "                         devices do; by default TCP_NODELAY is set)\n"
         "  --width N --height N --fps N --video-bitrate N --mtu N   (1280x768, 30, 2000000, 1400)\n"
         "  --orient landscape|portrait  how the device's screen stands (default landscape); a\n"
         "                         portrait screen lies turned a quarter counter-clockwise in the\n"
         "                         pictures, and a screenshot is the screen upright\n"
         "  --color-matrix bt601|bt709  code the bars with this matrix and signal it (default:\n"
         "                         BT.601, nothing signalled)\n"
         "  --full-range           code and signal full-range (0-255) pictures\n"
         "  --audio-rate N --audio-channels N --tone HZ              (48000, 2, 1000)\n"
         "  --linktest-code N --usermsg-code N                       RTSP answer codes (200)\n"
         "  --user U --password P [--realm R]                        Digest authentication\n"
         "  --zvcmd HEX            payload sent on the zvcmd subsession after PLAY (repeatable)\n"
         "  --clipboard-text TEXT  --menu-state TEXT\n"
         "  --discovery-tag T --discovery-key K --discovery-extra E\n"
         "  --stdin-control        read commands from stdin, end with it: \"zvcmd HEX\" (sent on\n"
         "                         every playing session), \"drop\", \"video pause\", \"video resume\",\n"
         "                         \"video size WxH\" (every session's pictures from now on),\n"
         "                         \"orient landscape|portrait\" (the screen turns), \"quit\"\n"
         "  --video-paused         send no pictures until \"video resume\"\n"
         "Misbehaviour (N pictures into every session):\n"
         "  --endless-fragment-after N  then the video sends FU-A fragments of one picture that\n"
         "                         never ends (no end bit), for ever\n"
         "  --bye-video-after N    then an RTCP BYE for the video stream, which sends no more\n"
         "  --bye-audio-after N    then an RTCP BYE for the audio stream, which sends no more\n"
         "  --send-after-bye       the stream goes on after its BYE\n"
         "  --video-control TEXT   the video stream's control path in the description, as it is\n"
         "                         (default trackID=1)\n";
}

// Reads pairs of hex digits. high holds the first digit of a pair until the second arrives, and is
// -1 between bytes. A space or colon is allowed only between bytes, so "0 0" fails. Example:
// "0a:1B" gives {0x0a, 0x1b}. Empty text gives no bytes and true. bytes is cleared first, so after
// a failure it holds only the bytes read so far.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':') {
      if (high >= 0) return false;
      continue;
    }
    int d = HexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      bytes->push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  // A single digit left over is half a byte, which makes the result false.
  return high < 0;
}

bool ParseScreenOrientation(const std::string& text, ScreenOrientation* screen) {
  if (text == "landscape") *screen = ScreenOrientation::Landscape;
  else if (text == "portrait") *screen = ScreenOrientation::Portrait;
  else return false;
  return true;
}

// o is not reset, so values already in it stand unless an option overrides them. A repeated option
// is taken again and the last one wins, except --zvcmd, which adds a payload each time.
bool ParsePeerOptions(int argc, char** argv, PeerOptions* o, std::string* error) {
  struct IntOpt {
    const char* name;
    int* value;
    long lo, hi;
  };
  // Each entry ties a name to its field and an inclusive range. ParseInt checks the range before
  // anything is written.
  const IntOpt ints[] = {
      {"--rtsp-port", &o->rtspPort, 0, 65535},
      {"--ctrl-port", &o->ctrlPort, 0, 65535},
      {"--http-port", &o->httpPort, 0, 65535},
      {"--discovery-port", &o->discoveryPort, 0, 65535},
      {"--width", &o->width, 16, 4096},
      {"--height", &o->height, 16, 4096},
      {"--fps", &o->fps, 1, 120},
      {"--video-bitrate", &o->videoBitrate, 50000, 50000000},
      {"--mtu", &o->mtu, 200, 9000},
      {"--audio-rate", &o->audioRate, 7350, 96000},
      {"--audio-channels", &o->audioChannels, 1, 8},
      {"--tone", &o->toneHz, 1, 20000},
      {"--linktest-code", &o->linktestCode, 100, 999},
      {"--usermsg-code", &o->usermsgCode, 100, 999},
      {"--endless-fragment-after", &o->endlessFragmentAfter, 0, 1000000},
      {"--bye-video-after", &o->byeVideoAfter, 0, 1000000},
      {"--bye-audio-after", &o->byeAudioAfter, 0, 1000000},
  };
  struct TextOpt {
    const char* name;
    std::string* value;
  };
  const TextOpt texts[] = {
      {"--bind", &o->bindAddress},         {"--record", &o->recordPath},
      {"--user", &o->user},                {"--password", &o->password},
      {"--realm", &o->realm},              {"--clipboard-text", &o->clipboardText},
      {"--menu-state", &o->menuState},     {"--discovery-tag", &o->discoveryTag},
      {"--discovery-key", &o->discoveryKey}, {"--discovery-extra", &o->discoveryExtra},
      {"--dump-video", &o->dumpVideoPath}, {"--video-control", &o->videoControl},
  };
  // i advances by one for a flag, and by two for an option with a value (the ++i at the end of the
  // loop).
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // --help returns the usage as the error text, so the caller handles it like any other failure.
    if (std::strcmp(arg, "--help") == 0) {
      *error = PeerUsage();
      return false;
    }
    if (std::strcmp(arg, "--allow-non-loopback") == 0) {
      o->allowNonLoopback = true;
      continue;
    }
    if (std::strcmp(arg, "--record-pictures") == 0) {
      o->recordPictures = true;
      continue;
    }
    if (std::strcmp(arg, "--stamp-pictures") == 0) {
      o->stampPictures = true;
      continue;
    }
    if (std::strcmp(arg, "--nagle") == 0) {
      o->nagle = true;
      continue;
    }
    if (std::strcmp(arg, "--stdin-control") == 0) {
      o->stdinControl = true;
      continue;
    }
    if (std::strcmp(arg, "--send-after-bye") == 0) {
      o->sendAfterBye = true;
      continue;
    }
    if (std::strcmp(arg, "--video-paused") == 0) {
      o->videoPaused = true;
      continue;
    }
    if (std::strcmp(arg, "--full-range") == 0) {
      o->pictureStyle.fullRange = true;
      continue;
    }
    // Any argument that is not a known flag needs a value. A final argument that is not a flag is
    // reported here, whether it is unknown or only lacks its value.
    if (i + 1 >= argc) {
      *error = std::string("missing value or unknown option: ") + arg;
      return false;
    }
    const char* value = argv[i + 1];
    bool known = false;
    // The loops do not stop at a match; the names are distinct, so at most one entry matches.
    for (const IntOpt& opt : ints) {
      if (std::strcmp(arg, opt.name) != 0) continue;
      if (!ParseInt(value, opt.lo, opt.hi, opt.value)) {
        *error = std::string("bad value for ") + arg + ": " + value;
        return false;
      }
      known = true;
    }
    for (const TextOpt& opt : texts) {
      if (std::strcmp(arg, opt.name) != 0) continue;
      *opt.value = value;
      known = true;
    }
    if (std::strcmp(arg, "--orient") == 0) {
      if (!ParseScreenOrientation(value, &o->screen)) {
        *error = std::string("bad value for --orient: ") + value;
        return false;
      }
      known = true;
    }
    if (std::strcmp(arg, "--color-matrix") == 0) {
      if (std::strcmp(value, "bt601") == 0) o->pictureStyle.matrix = ColorMatrix::Bt601;
      else if (std::strcmp(value, "bt709") == 0) o->pictureStyle.matrix = ColorMatrix::Bt709;
      else {
        *error = std::string("bad value for --color-matrix: ") + value;
        return false;
      }
      known = true;
    }
    if (std::strcmp(arg, "--zvcmd") == 0) {
      std::vector<uint8_t> bytes;
      // A payload must hold 1 to 1200 bytes.
      if (!ParseHexBytes(value, &bytes) || bytes.empty() || bytes.size() > 1200) {
        *error = std::string("bad hex payload: ") + value;
        return false;
      }
      o->zvcmdOnPlay.push_back(bytes);
      known = true;
    }
    if (!known) {
      *error = std::string("unknown option: ") + arg;
      return false;
    }
    ++i;
  }
  // The checks run after the loop, so they see the final values whatever order the options came
  // in.
  in_addr addr{};
  if (inet_pton(AF_INET, o->bindAddress.c_str(), &addr) != 1) {
    *error = "bind address is not a dotted IPv4 address: " + o->bindAddress;
    return false;
  }
  // The top octet of the address in host order; only 127.x.x.x passes without
  // --allow-non-loopback.
  if ((ntohl(addr.s_addr) >> 24) != 127 && !o->allowNonLoopback) {
    *error = "refusing to listen outside 127.0.0.0/8 without --allow-non-loopback";
    return false;
  }
  // The table ranges cannot express evenness, so it is checked here: 1280x768 passes, a width of
  // 1281 does not.
  if (o->width % 2 != 0 || o->height % 2 != 0) {
    *error = "width and height must be even";
    return false;
  }
  // Both empty (no authentication) or both set; one without the other is refused.
  if (o->user.empty() != o->password.empty()) {
    *error = "--user and --password go together";
    return false;
  }
  return true;
}
