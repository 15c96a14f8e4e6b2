// The configuration of one KivoUtil log, set by call or read from the log's section of an INI
// file whose keys carry the field names:
//
//   [mylog]
//   Enable=1
//   OutFlag=file|stdout|remote     ; "debugger" (any other word) for the debugger output
//   WithTime=1
//   WithMillisecond=0
//   WithSrcFile=1
//   WithFunction=1
//   Overwrite=0
//   LogFileDir=                     ; empty: the folder "log" beside the program
//   LogFileName=                    ; empty: <name>_YYYYMMDD_hhmmss.log (.bl for binary logs)
//   DestUrl=http://host:port/path   ; where the remote output posts its lines
#pragma once
#include <cstdint>
#include <string>

namespace KivoUtil {

enum : int32_t {
  LOG_OUT_FILE = 1,
  LOG_OUT_STDOUT = 2,
  LOG_OUT_REMOTE = 4,
  LOG_OUT_DEBUGGER = 8,
};

// Default-constructed: the reset values.
struct LogConfig {
  bool Enable = false;
  int32_t OutFlag = LOG_OUT_STDOUT;
  bool WithTime = true;
  bool WithMillisecond = false;
  bool WithSrcFile = false;
  bool WithFunction = false;
  bool Overwrite = true;
  std::string LogFileDir;
  std::string LogFileName;
  std::string DestUrl;

  bool operator==(const LogConfig& o) const;
  bool operator!=(const LogConfig& o) const { return !(*this == o); }
};

// "file|remote" -> 5: pieces between bars, compared without regard to case; "file" 1,
// "stdout" 2, "remote" 4, any other word 8; no piece at all gives 2.
int32_t ParseOutFlag(const std::string& text);

// Reads `section` of the INI text into `config`; a missing key takes the value the file format
// gives it (Enable 0, OutFlag "stdout", WithTime 1, the other switches 0, texts empty).
void ParseLogConfig(const std::string& text, const std::string& section, LogConfig& config);
// The same from the file; false (and `config` untouched) when the file does not exist.
bool LoadLogConfig(const std::string& path, const std::string& section, LogConfig& config);

}  // namespace KivoUtil
