// INI files come from outside (cfg.ini, ver.ini, the updater's files): read any bytes as one,
// rewrite a key, delete keys and sections, without a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A rewrite syncs the file to disk; in memory that costs nothing, so many more inputs run.
  static const std::string path =
      std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/zv-ini-fuzz-" + std::to_string(getpid()) + ".ini";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  std::u16string upath(path.begin(), path.end());
  std::vector<std::u16string> sections;
  ProfileGetSectionNames(upath, 4096, sections);
  std::u16string out;
  for (const auto& s : sections) {
    ProfileGetString(upath, s, u"ver", u"", 64, out);
    ProfileGetInt(upath, s, u"url", 0);
  }
  std::u16string value = u"v";
  std::u16string key = u"k";
  ProfileWriteString(upath, u"info", &key, &value);
  ProfileGetString(upath, u"info", u"k", u"", 64, out);
  // Keys and whole sections of what the file held, then the ones written above.
  const std::u16string ver = u"ver";
  for (size_t i = 0; i < sections.size() && i < 4; ++i) {
    if (i % 2 == 0)
      ProfileWriteString(upath, sections[i], &ver, nullptr);
    else
      ProfileWriteString(upath, sections[i], nullptr, nullptr);
  }
  ProfileWriteString(upath, u"info", &key, nullptr);
  ProfileGetSectionNames(upath, 4096, sections);
  ProfileWriteString(upath, u"info", nullptr, nullptr);
  unlink(path.c_str());
  return 0;
}
