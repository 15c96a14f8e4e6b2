// The run that a self-update hands the new updater in its environment: whatever the text holds,
// only a record within its bounds is taken, and a taken record is written back as it was read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/update_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  UpdateRun run;
  std::string why;
  if (!ParseUpdateRun(text, &run, &why)) {
    if (why.empty()) abort();
    return 0;
  }
  if (text.size() > kMaxUpdateRunBytes || run.installed.size() > kMaxUpdateRunVersions) abort();
  if (FormatUpdateRun(run) != text) abort();
  return 0;
}
