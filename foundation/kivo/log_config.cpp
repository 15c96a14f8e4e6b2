/*
 * Turns an INI section into a LogConfig and compares configs field by field. LoadLogConfig checks
 * that the file exists, reads it as one text and hands it to ParseLogConfig. ParseLogConfig fills
 * every field from the section with a per-key default, using ParseOutFlag for the output bits.
 */
#include "foundation/kivo/log_config.h"

#include <vector>

#include "foundation/kivo/kivo_ini.h"
#include "foundation/kivo/kivo_support.h"

namespace KivoUtil {

bool LogConfig::operator==(const LogConfig& o) const {
  return Enable == o.Enable && OutFlag == o.OutFlag && WithTime == o.WithTime &&
         WithMillisecond == o.WithMillisecond && WithSrcFile == o.WithSrcFile && WithFunction == o.WithFunction &&
         Overwrite == o.Overwrite && LogFileDir == o.LogFileDir && LogFileName == o.LogFileName &&
         DestUrl == o.DestUrl;
}

int32_t ParseOutFlag(const std::string& text) {
  std::vector<std::string> pieces;
  // Empty text or bars alone leave no pieces and fall back to stdout.
  SplitText(text, "|", pieces);
  if (pieces.empty()) return LOG_OUT_STDOUT;
  int32_t flags = 0;
  for (const std::string& piece : pieces) {
    if (EqualsNoCase(piece, "file"))
      flags |= LOG_OUT_FILE;
    else if (EqualsNoCase(piece, "stdout"))
      flags |= LOG_OUT_STDOUT;
    else if (EqualsNoCase(piece, "remote"))
      flags |= LOG_OUT_REMOTE;
    else
      flags |= LOG_OUT_DEBUGGER;
  }
  return flags;
}

void ParseLogConfig(const std::string& text, const std::string& section, LogConfig& config) {
  auto text_of = [&](const char* key, const char* defaultValue) {
    std::string value;
    return IniValueInText(section, key, text, value) ? value : std::string(defaultValue);
  };
  auto switch_of = [&](const char* key, int defaultValue) {
    std::string value;
    return (IniValueInText(section, key, text, value) ? LeadingInt(value) : defaultValue) != 0;
  };
  // Every field is assigned, so nothing from an earlier config survives. Overwrite defaults to 0
  // here, while a default-constructed LogConfig has true.
  config.Enable = switch_of("Enable", 0);
  config.OutFlag = ParseOutFlag(text_of("OutFlag", "stdout"));
  config.WithTime = switch_of("WithTime", 1);
  config.WithMillisecond = switch_of("WithMillisecond", 0);
  config.WithSrcFile = switch_of("WithSrcFile", 0);
  config.WithFunction = switch_of("WithFunction", 0);
  config.Overwrite = switch_of("Overwrite", 0);
  config.LogFileDir = text_of("LogFileDir", "");
  config.LogFileName = text_of("LogFileName", "");
  config.DestUrl = text_of("DestUrl", "");
}

bool LoadLogConfig(const std::string& path, const std::string& section, LogConfig& config) {
  std::string text;
  if (!FileOrDirExists(path)) return false;
  // One read for all keys, so that a file being rewritten cannot mix two versions. A file that
  // exists but cannot be read gives every key its default, as a missing key does.
  ReadIniText(path, text);
  ParseLogConfig(text, section, config);
  return true;
}

}  // namespace KivoUtil
