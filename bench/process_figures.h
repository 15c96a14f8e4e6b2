// What the benchmarks read about processes and the machine: CPU seconds, resident and
// proportional memory (RSS and PSS: a library shared by 16 players counts a sixteenth in each),
// the machine's load beside the work measured, and min/median/max printing. Header-only.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace benchfig {

// User plus system CPU seconds of a process ("self" or a pid); -1 when it is gone.
inline double CpuSeconds(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Memory {
  double rssMb = -1, pssMb = -1;
};

// Resident and proportional set size of a process ("self" or a pid).
inline Memory MemoryOf(const std::string& pid) {
  Memory m;
  std::ifstream in("/proc/" + pid + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Rss:", 0) == 0) m.rssMb = std::atof(line.c_str() + 4) / 1024.0;
    if (line.rfind("Pss:", 0) == 0) m.pssMb = std::atof(line.c_str() + 4) / 1024.0;
  }
  return m;
}

// The machine's busy CPU seconds so far (all cores, from /proc/stat) and its load average.
inline double MachineBusySeconds() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  return static_cast<double>(user + nice + system + irq + softirq + steal) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
inline double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = -1;
  in >> one;
  return one;
}
inline long Cores() { return sysconf(_SC_NPROCESSORS_ONLN); }

// The X server of $DISPLAY when it runs here (an Xvfb or Xorg started with that display), 0 when
// it cannot be found.
inline int XServerPid() {
  const char* display = getenv("DISPLAY");
  if (!display || display[0] != ':') return 0;
  const std::string want(display, std::strcspn(display, "."));
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (size_t at = 0; at < cmdline.size();) {
      const size_t end = cmdline.find('\0', at);
      words.push_back(cmdline.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    if (words.size() < 2) continue;
    const std::string program = words[0].substr(words[0].rfind('/') + 1);
    if ((program == "Xvfb" || program == "Xorg" || program == "X") &&
        std::find(words.begin() + 1, words.end(), want) != words.end())
      return std::atoi(pid.c_str());
  }
  return 0;
}

inline std::vector<double> Valid(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
  std::sort(v.begin(), v.end());
  return v;
}
inline double Median(const std::vector<double>& values) {
  std::vector<double> v = Valid(values);
  return v.empty() ? -1 : v[v.size() / 2];
}
inline double Percentile(const std::vector<double>& values, double share) {
  std::vector<double> v = Valid(values);
  if (v.empty()) return -1;
  size_t i = static_cast<size_t>(share * static_cast<double>(v.size()));
  return v[std::min(i, v.size() - 1)];
}
inline void PrintRange(const char* name, const std::vector<double>& values, const char* unit) {
  std::vector<double> v = Valid(values);
  if (v.empty()) {
    std::printf("  %-36s n/a\n", name);
    return;
  }
  std::printf("  %-36s min %8.2f  median %8.2f  max %8.2f %s\n", name, v.front(), v[v.size() / 2], v.back(), unit);
}
inline std::string Ratio(double a, double b) {
  if (a < 0 || b <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

}  // namespace benchfig
