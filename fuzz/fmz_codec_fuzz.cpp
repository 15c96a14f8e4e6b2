// Packed ".xxx" files come from outside (inside a patch): unpack any bytes without a crash, and
// pack then unpack any input to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/fmz_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string out;
  FmzStatus status = FmzUnpackBytes(bytes, out);
  if (status != FmzStatus::Ok && !out.empty()) abort();

  std::string packed, unpacked;
  if (FmzPackBytes(bytes, packed) == FmzStatus::Ok) {
    if (FmzUnpackBytes(packed, unpacked) != FmzStatus::Ok || unpacked != bytes) abort();
  }
  return 0;
}
