// KivoUtil: named logs that write text lines or binary records to a log file, the standard
// output, a remote server (log_upload.h) and the debug output (the standard error stream).
//
//   KivoUtil::InitLog();                                   // once per process
//   KivoUtil::CreateLog("net", false, true);               // a text log, disabled until configured
//   KivoUtil::SetLogConfigFile("net", "kivo.ini");         // section [net]; re-read every 2 s
//   // or: SetLogConfig("net", true, LOG_OUT_FILE | LOG_OUT_STDOUT, true, false, true, true,
//   //                  false, "", "", "");
//   KivoUtil::GetLog("net")->WriteA(__FILE__, __func__, __LINE__, "sent %d bytes", n);
//   KivoUtil::UninitLog();                                 // deletes every log, closes the files
//
// A text line: "2024-05-01 12:00:00 net.cpp(Send,42) [net] -> sent 5 bytes\r\n"; the time stamp
// (with or without milliseconds), the source file and line, and the function follow the log's
// LogConfig. Without a LogFileName every configuration starts a new file
// "<name>_YYYYMMDD_hhmmss.log" (".bl" for a binary log) in LogFileDir, by default the folder
// "log" beside the program. A log configured from a file keeps its files inside that folder
// whatever the file says: a LogFileDir elsewhere means the log folder itself (a relative one is
// taken inside it), and a LogFileName that is not a plain file name means the time-stamped one.
//
// Threads: every function and write operation may be called from any thread; writes of all logs
// are serialised by the library lock, so lines never mix. The worker thread re-reads the
// configuration files and uploads the remote lines every 2000 ms, outside that lock. A BaseLog
// pointer stays valid until UninitLog, which must not run while a write is still going on.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>

#include "foundation/kivo/log_config.h"

namespace KivoUtil {

constexpr size_t kLineBufferSize = 4096;
constexpr unsigned kWorkerPeriodMs = 2000;

class BaseLog {
 public:
  virtual ~BaseLog();
  BaseLog(const BaseLog&) = delete;
  BaseLog& operator=(const BaseLog&) = delete;

  // printf-style text lines; a message needs no line end of its own. Binary logs ignore them.
  virtual void WriteW(const char* srcFile, const char* function, int line, const wchar_t* format, ...) = 0;
  virtual void WriteA(const char* srcFile, const char* function, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6))) = 0;
  virtual void WriteT(const char* srcFile, const char* function, int line, const wchar_t* format, ...) = 0;
  // A raw record; text logs ignore it.
  virtual void WriteBin(const void* data, int length) = 0;

  const std::string& Name() const { return name; }
  bool IsBinary() const { return binary; }
  // Copies taken under the library lock.
  LogConfig Config() const;
  std::string LogFilePath() const;
  std::string ConfigPath() const;

 protected:
  BaseLog(std::string logName, bool isBinary, bool enable);

  // The rest runs with the library lock held.
  void SetConfig(const LogConfig& values);
  void SetConfigFile(const std::string& path);
  bool LoadConfig(LogConfig& target) const;
  void UpdateFilePath();
  int GetFileHandle();
  size_t FormatLine(const std::string& message, const char* srcFile, const char* function, int line,
                    const char** text);
  void Output(const std::string& message, const char* srcFile, const char* function, int line);
  // Takes the lock and writes one text line when the log is enabled.
  void WriteText(const std::string& message, const char* srcFile, const char* function, int line);
  bool IsEnabled() const;

  bool binary;
  LogConfig config;
  std::string configPath;
  std::string logFilePath;
  std::string name;

  friend struct Library;
};

class KivoLog : public BaseLog {
 public:
  void WriteW(const char* srcFile, const char* function, int line, const wchar_t* format, ...) override;
  void WriteA(const char* srcFile, const char* function, int line, const char* format, ...) override
      __attribute__((format(printf, 5, 6)));
  void WriteT(const char* srcFile, const char* function, int line, const wchar_t* format, ...) override;
  void WriteBin(const void* data, int length) override {}

 private:
  KivoLog(std::string logName, bool enable) : BaseLog(std::move(logName), false, enable) {}
  void WriteWideV(const char* srcFile, const char* function, int line, const wchar_t* format, va_list args);
  friend struct Library;
};

class KivoBinLog : public BaseLog {
 public:
  void WriteW(const char*, const char*, int, const wchar_t*, ...) override {}
  void WriteA(const char*, const char*, int, const char*, ...) override {}
  void WriteT(const char*, const char*, int, const wchar_t*, ...) override {}
  void WriteBin(const void* data, int length) override;

 private:
  KivoBinLog(std::string logName, bool enable) : BaseLog(std::move(logName), true, enable) {}
  friend struct Library;
};

// Starts the library and its worker; does nothing when it runs already.
void InitLog();
// Stops the worker, deletes every log, closes every log file and drops the pending uploads.
void UninitLog();
// A new text (text = true) or binary log with the reset configuration and the given Enable;
// false before InitLog, for an empty name or one already registered.
bool CreateLog(const std::string& name, bool enable, bool text);
bool HasLog(const std::string& name);
BaseLog* GetLog(const std::string& name);
// Configures a log by call; it stops following its configuration file. Unknown names are ignored.
void SetLogConfig(const std::string& name, bool enable, int32_t outFlag, bool withTime, bool withMillisecond,
                  bool withSrcFile, bool withFunction, bool overwrite, const std::string& logFileDir,
                  const std::string& logFileName, const std::string& destUrl);
// Configures a log from the section named after it in `path` (a bare file name lies in the
// program folder) and keeps following that file. A missing file disables the log.
void SetLogConfigFile(const std::string& name, const std::string& path);

}  // namespace KivoUtil
