#include "updater/version_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "updater/app_path.h"
#include "updater/cls_ini_file.h"
#include "updater/debug_log.h"
#include "updater/patch_container.h"
#include "updater/update_utils.h"

namespace {

std::vector<std::string> SplitDots(const std::string& text) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '.')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// A whole text that reads as one number (blanks around it allowed).
bool LenientNumber(const std::string& part, double* value) {
  std::string t = Trim(part);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  double v = strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) return false;
  // strtod would also take hexadecimal, "inf" and "nan"; a number here is decimal.
  if (t.find_first_of("xXnNiI") != std::string::npos) return false;
  *value = v;
  return true;
}

// One part of a version: a whole number from 0 to 255, read as the lenient number test reads it
// ("3", " 3", "+3", "3e0", "300e-2"), so that the validity test and the comparison mean the same.
bool VersionPart(const std::string& part, uint32_t* value) {
  double v = 0;
  if (!LenientNumber(part, &v) || v < 0 || v > 255 || v != std::floor(v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

bool isValidIP(const std::string& text) {
  std::string t = Trim(text);
  size_t dots = 0;
  for (char c : t) dots += c == '.';
  if (dots < 3 || t.front() == '.' || t.back() == '.') return false;
  std::vector<std::string> parts = SplitDots(text);
  if (parts.size() != 4) return false;
  uint32_t v = 0;
  for (const std::string& p : parts)
    if (!VersionPart(p, &v)) return false;
  return true;
}

uint32_t get_long(const std::string& text) {
  std::vector<std::string> parts = SplitDots(text);
  if (parts.size() < 4) {
    WriteDebugLog("get_long 错误号9:下标越界 " + text);
    return 0;
  }
  uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    // A part of a valid version counts as the validity test read it; any other by its leading
    // number.
    uint32_t v = 0;
    if (!VersionPart(parts[i], &v)) v = static_cast<uint32_t>(LeadingNumber(Trim(parts[i])));
    result = result * 256u + v;
  }
  return result;
}

std::string PlainVersion(const std::string& text) { return isValidIP(text) ? VersionText(get_long(text)) : text; }

std::string VersionText(uint32_t version) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += std::to_string((version >> shift) & 0xFF) + (shift ? "." : "");
  return text;
}

int CompareVersion(const std::string& x, const std::string& y) {
  uint32_t a = get_long(x), b = get_long(y);
  return a > b ? 1 : a == b ? 2 : 3;
}

std::string ReadLocalVersion() {
  if (!FileExists(AppFile("ver.ini"), "ver.ini")) return kNoVersion;
  std::string value = Cls_IniFile(AppFile("ver.ini")).GetIniKey("ver", "ver");
  // A folder whose "ver.ini" an earlier installation wrote as its patch spelt it ("01.000.0.004")
  // asks for the version file of the plain spelling all the same.
  return isValidIP(value) ? PlainVersion(value) : kNoVersion;
}
