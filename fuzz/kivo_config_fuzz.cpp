// A log's configuration file comes from outside: any bytes, read as the logging library reads
// its section and the upload address in it, must give values or defaults, never a crash. The
// first two lines of an input are also used as section and key names.
#include <cstdint>
#include <string>

#include "foundation/kivo/kivo_ini.h"
#include "foundation/kivo/log_config.h"
#include "foundation/kivo/log_upload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  KivoUtil::LogConfig config;
  KivoUtil::ParseLogConfig(text, "net", config);
  std::string host, path;
  int port = 0;
  KivoUtil::ParseUrl(config.DestUrl, host, path, port);
  KivoUtil::DecodeBase64(config.LogFileName);

  size_t first = text.find('\n');
  size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
  if (second != std::string::npos) {
    KivoUtil::IniKeyPositions positions;
    if (KivoUtil::IniLocateKey(text.substr(0, first), text.substr(first + 1, second - first - 1), text, positions) &&
        (positions.valueStart > positions.valueEnd || positions.keyStart > positions.keyEnd + 1))
      __builtin_trap();
  }
  return 0;
}
