/*
 * Reads a session description line by line. Lines before the first m= line fill the session
 * fields, and each m= line opens an SdpMedia that the a= lines after it fill. A medium's rtpmap
 * and fmtp count only when their payload number equals the m= line's first format; a match in the
 * static table gives defaults that a matching rtpmap overrides. Attribute and FmtpNumber then look
 * values up in what was collected.
 */
#include "rtsp/sdp.h"

#include <cctype>
#include <cstdlib>

#include "rtsp/rtsp_message.h"
#include "rtsp/text_util.h"

namespace zvrtsp {

// Format parameters are searched first, so an fmtp name shadows an attribute of the same name.
const std::string* SdpMedia::Attribute(const std::string& name) const {
  for (const auto& f : fmtp)
    if (EqualsNoCase(f.first, name)) return &f.second;
  for (const auto& a : attributes)
    if (EqualsNoCase(a.first, name)) return &a.second;
  return nullptr;
}

// An earlier entry of that name that is not a number is skipped, so a later numeric one is
// returned. A real value of 0 cannot be told from absence.
uint32_t SdpMedia::FmtpNumber(const std::string& name) const {
  for (const auto& f : fmtp) {
    uint64_t v;
    if (EqualsNoCase(f.first, name) && ParseUnsigned(f.second, 0xFFFFFFFFu, &v))
      return static_cast<uint32_t>(v);
  }
  return 0;
}

namespace {

struct StaticFormat {
  int pt;
  const char* name;
  uint32_t rate;
  uint32_t channels;
};
// Applied by ParseMediaLine when the first format of an m= line equals `pt`.
const StaticFormat kStatic[] = {{0, "PCMU", 8000, 1},   {3, "GSM", 8000, 1},
                                {8, "PCMA", 8000, 1},   {10, "L16", 44100, 2},
                                {11, "L16", 44100, 1},  {14, "MPA", 90000, 1},
                                {26, "JPEG", 90000, 1}, {32, "MPV", 90000, 1},
                                {33, "MP2T", 90000, 1}};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// "<pt> rest": the rest when the number is `pt`.
bool ForFormat(const std::string& value, int pt, std::string* rest) {
  size_t sp = value.find(' ');
  uint64_t v;
  // A payloadFormat of -1 (an m= line whose first format is not a number) never matches, so such a
  // medium ignores every rtpmap and fmtp.
  if (sp == std::string::npos || !ParseUnsigned(value.substr(0, sp), 127, &v)) return false;
  if (static_cast<int>(v) != pt) return false;
  *rest = Trim(value.substr(sp + 1));
  return true;
}

void TakeRtpmap(SdpMedia* m, const std::string& value) {
  std::string rest;
  if (!ForFormat(value, m->payloadFormat, &rest)) return;
  // ENCODING/RATE[/CHANNELS]
  size_t s1 = rest.find('/');
  // With no '/', substr up to npos takes the whole rest: "h264" gives codec "H264" and leaves the
  // rate and channels as they were.
  m->codecName = Upper(rest.substr(0, s1));
  if (s1 == std::string::npos) return;
  size_t s2 = rest.find('/', s1 + 1);
  uint64_t v;
  // "L16/44100/2" gives rate 44100 and channels 2. A channel count outside 1..255 or not a number
  // leaves the old value.
  if (ParseUnsigned(Trim(rest.substr(s1 + 1, s2 == std::string::npos ? std::string::npos : s2 - s1 - 1)),
                    0xFFFFFFFFu, &v))
    m->clockRate = static_cast<uint32_t>(v);
  if (s2 != std::string::npos && ParseUnsigned(Trim(rest.substr(s2 + 1)), 255, &v) && v > 0)
    m->channels = static_cast<uint32_t>(v);
}

void TakeFmtp(SdpMedia* m, const std::string& value) {
  std::string rest;
  if (!ForFormat(value, m->payloadFormat, &rest)) return;
  size_t pos = 0;
  // "96 Mode=1;; flag" gives ("mode", "1") and ("flag", ""). Empty items are skipped, names are
  // lowered and values keep their case.
  while (pos < rest.size()) {
    size_t semi = rest.find(';', pos);
    if (semi == std::string::npos) semi = rest.size();
    std::string item = Trim(rest.substr(pos, semi - pos));
    pos = semi + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    std::string name = Lower(Trim(item.substr(0, eq)));
    std::string val = eq == std::string::npos ? "" : Trim(item.substr(eq + 1));
    m->fmtp.emplace_back(name, val);
  }
}

void TakeRange(SdpDescription* d, const std::string& value) {
  // npt=start-[end]
  if (!StartsWithNoCase(value, "npt=")) return;
  std::string r = value.substr(4);
  size_t dash = r.find('-');
  if (dash == std::string::npos) return;
  std::string a = Trim(r.substr(0, dash)), b = Trim(r.substr(dash + 1));
  char* end = nullptr;
  if (!a.empty() && a != "now") {
    double v = strtod(a.c_str(), &end);
    if (end && *end == 0 && v >= 0 && v < 1e9) d->rangeStart = v;
  }
  if (!b.empty()) {
    double v = strtod(b.c_str(), &end);
    if (end && *end == 0 && v >= 0 && v < 1e9) d->rangeEnd = v;
  }
}

bool ParseMediaLine(const std::string& value, SdpMedia* m) {
  // <media> <port>[/<count>] <proto> <fmt> ...
  std::vector<std::string> words;
  size_t pos = 0;
  // At most four words are collected, and runs of spaces are skipped; formats after the first are
  // ignored.
  while (pos < value.size() && words.size() < 4) {
    while (pos < value.size() && value[pos] == ' ') ++pos;
    size_t sp = value.find(' ', pos);
    if (sp == std::string::npos) sp = value.size();
    if (sp > pos) words.push_back(value.substr(pos, sp - pos));
    pos = sp;
  }
  if (words.size() < 4) return false;
  uint64_t v;
  // A port with a count, such as "5000/2", keeps only 5000.
  std::string port = words[1].substr(0, words[1].find('/'));
  if (!ParseUnsigned(port, 65535, &v)) return false;
  m->medium = words[0];
  m->port = static_cast<uint16_t>(v);
  m->protocol = words[2];
  // A first format that is not a number or is above 127 leaves payloadFormat at -1, yet the line
  // still counts as valid.
  if (ParseUnsigned(words[3], 127, &v)) m->payloadFormat = static_cast<int>(v);
  for (const StaticFormat& f : kStatic) {
    if (f.pt == m->payloadFormat) {
      m->codecName = f.name;
      m->clockRate = f.rate;
      m->channels = f.channels;
    }
  }
  return true;
}

}  // namespace

bool ParseSdp(const std::string& text, SdpDescription* out, std::string* error) {
  *out = SdpDescription();
  if (text.size() > kMaxRtspBodyBytes) {
    *error = "description too large";
    return false;
  }
  bool sawVersion = false;
  size_t lines = 0, pos = 0;
  SdpMedia* cur = nullptr;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Only non-empty lines count toward the limit, including those skipped below.
    if (++lines > kMaxSdpLines) {
      *error = "too many lines";
      return false;
    }
    if (line.size() < 2 || line[1] != '=') continue;  // tolerated, like most clients do
    char type = line[0];
    std::string value = line.substr(2);
    if (type == 'v') sawVersion = true;
    if (type == 'm') {
      if (out->media.size() >= kMaxSdpMedia) {
        *error = "too many media";
        return false;
      }
      SdpMedia m;
      if (!ParseMediaLine(value, &m)) {
        *error = "bad m= line";
        return false;
      }
      out->media.push_back(m);
      // cur is taken again after each push_back, since growing the vector may move the media
      // stored earlier.
      cur = &out->media.back();
    }
    // Because cur is set just above, savedLines starts with the m= line itself; lines skipped
    // earlier are not saved.
    if (cur) cur->savedLines += line + "\r\n";
    // An s= line that comes after the first m= line is not used.
    if (type == 's' && !cur) out->sessionName = value;
    if (type != 'a') continue;
    size_t colon = value.find(':');
    std::string name = value.substr(0, colon);
    std::string val = colon == std::string::npos ? "" : value.substr(colon + 1);
    // This check runs before the line is placed, so a bad control at session or media level fails
    // the whole description.
    if (name == "control" && !IsUrlText(Trim(val))) {
      // It would go into a request line as it is: the description is malformed.
      *error = "control path that cannot stand in a URL";
      return false;
    }
    if (!cur) {
      if (name == "control") out->control = Trim(val);
      if (name == "range") TakeRange(out, Trim(val));
      // Session-level attributes keep the raw, untrimmed value, control and range included.
      out->attributes.emplace_back(name, val);
      continue;
    }
    if (name == "rtpmap") TakeRtpmap(cur, Trim(val));
    else if (name == "fmtp") TakeFmtp(cur, Trim(val));
    else if (name == "control") cur->control = Trim(val);
    else if (name == "range") TakeRange(out, Trim(val));
    cur->attributes.emplace_back(name, val);
  }
  // v= may come anywhere; only whether it was present is checked.
  if (!sawVersion) {
    *error = "no v= line";
    return false;
  }
  return true;
}

}  // namespace zvrtsp
