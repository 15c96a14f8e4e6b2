// A WM_COPYDATA reaches a window from any process of the user: any bytes give an answer record or
// nothing; a record that is read encodes to the very same bytes, and its text is read as the
// login window reads an answer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/http_result.h"
#include "foundation/json_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  COPYDATASTRUCT cds{0, static_cast<DWORD>(bytes.size()), bytes.empty() ? nullptr : &bytes[0]};
  HttpResult result;
  if (!GetCopyDataPayload(&cds, result)) return 0;
  if (EncodeHttpResult(result) != bytes) abort();
  JsonMap map;
  GetJsonMap(result.text, map, true);
  return 0;
}
