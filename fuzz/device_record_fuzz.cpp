// Device records and service answers come from pages and the service: any bytes, read as the
// program reads them, must give a record or nothing, never a crash.
#include <cstdint>
#include <string>

#include "foundation/json_map.h"
#include "foundation/text_convert.h"
#include "shell/dev_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  CDuiString text = StringToDuiString(bytes);
  CDevInfo record(text);
  (void)record.m_strName.GetLength();
  JsonMap map;
  GetJsonMap(text, map, true);
  PercentDecode(bytes);
  return 0;
}
