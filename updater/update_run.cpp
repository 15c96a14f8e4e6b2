/*
 * Writes and reads the short text that carries an update run in an environment variable: "0" or
 * "1" for mainQuit, then the installed versions, each after a single blank. FormatUpdateRun writes
 * only the newest kMaxUpdateRunVersions, so its output stays within the count ParseUpdateRun
 * accepts. ParseUpdateRun accepts only that exact shape. TakeUpdateRun reads the variable and
 * removes it from the environment before parsing.
 */
#include "updater/update_run.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "updater/version_text.h"

std::string FormatUpdateRun(const UpdateRun& run) {
  std::string text = run.mainQuit ? "1" : "0";
  // Keeps the last entries: with 10 installed and a bound of 8, entries 2 to 9 are written.
  size_t first = run.installed.size() > kMaxUpdateRunVersions ? run.installed.size() - kMaxUpdateRunVersions : 0;
  for (size_t i = first; i < run.installed.size(); ++i) text += " " + VersionText(run.installed[i]);
  return text;
}

bool ParseUpdateRun(const std::string& text, UpdateRun* run, std::string* why) {
  if (text.size() > kMaxUpdateRunBytes) {
    *why = "longer than " + std::to_string(kMaxUpdateRunBytes) + " bytes";
    return false;
  }
  UpdateRun out;
  size_t at = 0, words = 0;
  // Testing at <= size lets an empty text give one empty first word, which is refused. Adjacent
  // blanks give an empty word, which is checked like any other.
  while (at <= text.size()) {
    size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    if (words == 0) {
      if (word != "0" && word != "1") {
        *why = "the first word is not 0 or 1";
        return false;
      }
      out.mainQuit = word == "1";
    } else {
      // Only the plain spelling that the writer uses.
      if (!isValidIP(word) || PlainVersion(word) != word) {
        *why = "word " + std::to_string(words + 1) + " is not a version";
        return false;
      }
      // Duplicates are compared by numeric value, not by spelling.
      uint32_t v = get_long(word);
      if (std::find(out.installed.begin(), out.installed.end(), v) != out.installed.end()) {
        *why = "version " + word + " twice";
        return false;
      }
      if (out.installed.size() == kMaxUpdateRunVersions) {
        *why = "more than " + std::to_string(kMaxUpdateRunVersions) + " versions";
        return false;
      }
      out.installed.push_back(v);
    }
    ++words;
    at = end + 1;
  }
  *run = out;
  return true;
}

std::string UpdateRunEntry(const UpdateRun& run) {
  return std::string(kUpdateRunVariable) + "=" + FormatUpdateRun(run);
}

CarriedRun TakeUpdateRun(UpdateRun* run, std::string* why) {
  const char* value = getenv(kUpdateRunVariable);
  if (!value) return CarriedRun::None;
  // One byte past the bound is enough to refuse it.
  std::string text(value, strnlen(value, kMaxUpdateRunBytes + 1));
  // The variable is removed before parsing, so a refused value is not read again.
  unsetenv(kUpdateRunVariable);
  return ParseUpdateRun(text, run, why) ? CarriedRun::Taken : CarriedRun::Refused;
}
