// A patch's INI part comes from outside: read any bytes as one into an installation plan without
// a crash, and never accept a plan that leaves the program folder or the container.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "updater/cls_ini_file.h"
#include "updater/patch_container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/zv-patch-ini-fuzz-" + std::to_string(getpid()) + ".ini";
  // The first two bytes choose how much file data the container holds; the rest is the INI part.
  if (size < 2) return 0;
  uint64_t dataBytes = (uint64_t(data[0]) << 8 | data[1]) * 64;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data + 2, 1, size - 2, f);
  fclose(f);
  Cls_IniFile ini(path);
  auto lookup = [&ini](const std::string& section, const std::string& key) {
    return ini.GetIniKey(section, key);
  };
  uint64_t containerSize = kPatchDataOffset + dataBytes;
  PatchPlan plan;
  std::string error;
  if (ReadPatchPlan(lookup, containerSize, plan, error)) {
    for (const PatchFile& file : plan.files) {
      if (!IsConfinedPath(file.name) || !IsConfinedPath(file.target)) abort();
      if (file.offset < kPatchDataOffset || file.offset + file.length > containerSize) abort();
    }
    for (const std::string& folder : plan.folders)
      if (!IsConfinedPath(folder)) abort();
    for (const std::string& pattern : plan.kill)
      if (!IsConfinedPath(pattern, true)) abort();
  } else if (error.empty()) {
    abort();
  }
  unlink(path.c_str());
  return 0;
}
