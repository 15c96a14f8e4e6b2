// "ini/updateinfo.xml" holds texts that came from the update server: whatever the document, the
// update window's text is made without a fault and keeps only what the document had.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shell/update_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string xml(reinterpret_cast<const char*>(data), size);
  std::string text = UpdateInfoTextFromXml(xml, "1.0.0.3");
  // Every line ends with CR LF and none holds a '#'.
  if (!text.empty() && (text.size() < 4 || text.compare(text.size() - 4, 4, "\r\n\r\n") != 0)) abort();
  if (text.find('#') != std::string::npos) abort();
  FormatUpdateDescription(xml);
  return 0;
}
