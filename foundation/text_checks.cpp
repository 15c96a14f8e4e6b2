/*
 * Small checks on narrow text, a split of seconds into days, hours and minutes, and a test for
 * whether a named system-wide mutex already exists.
 */
#include "foundation/text_checks.h"

#include <memory>

#include "platform/proc/named_mutex.h"

bool IsNumberText(const char* s) {
  // Accepts an optional sign, digits, at most one '.' after a digit and before any 'e', and one
  // 'e' with an optional sign and at least one following digit. A single 'f' may come last.
  // Examples: "1.5e-3f" and "1." are accepted; ".5", "1e", "1E5" and "+-1" are rejected.
  if (!s || !*s) return false;
  if (*s == '+' || *s == '-') ++s;
  bool digit = false, dot = false, exp = false;
  for (const char* p = s; *p; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.') {
      if (dot || exp || !digit) return false;
      dot = true;
    } else if (c == 'e') {
      if (exp || !digit) return false;
      exp = true;
      digit = false;
    } else if (c == '+' || c == '-') {
      if (p == s || p[-1] != 'e') return false;
    } else if (c == 'f') {
      if (p[1] != '\0' || !digit) return false;
    } else {
      return false;
    }
  }
  return digit;
}

bool IsIntegerText(const char* s) {
  if (!s) return false;
  if (*s == '+' || *s == '-') ++s;
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

void SplitSeconds(int32_t seconds, int& days, int& hours, int& minutes) {
  // Leftover seconds are dropped. Example: 90061 gives 1 day, 1 hour and 1 minute. Negative input
  // gives negative parts: -3661 gives 0, -1, -1.
  days = seconds / 86400;
  hours = seconds % 86400 / 3600;
  minutes = seconds % 3600 / 60;
}

bool IsLauncherRunning() {
  // The mutex from the first successful create is kept here for the life of the process. A later
  // call in the same process therefore finds it already there and returns true.
  static std::unique_ptr<NamedMutex> held;
  bool existed = false;
  auto m = NamedMutex::Create("ZorVaneLuncher", &existed);
  if (!m) return false;
  if (existed) return true;
  held = std::move(m);
  return false;
}
